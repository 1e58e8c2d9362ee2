// The block-parallel modes (feedback decryption and the code book) run on
// one of several kernels, chosen once from the processor's features. The
// serial feedback encryption always runs the scalar rounds.
#pragma once

#include <cipher/cipher.h>

#include <cstddef>
#include <cstdint>

namespace cipher::detail {

// A kernel encrypts whole blocks in place, `blocks` of them from `data`.
// With `feedback` null it is the code book: each block is replaced by its
// encryption. Otherwise it is feedback decryption: each block is xored with
// the encryption of the ciphertext block before it, the first with the
// encryption of `feedback`, which ends as the last ciphertext block done.
// It returns how many blocks it did from the start: vector kernels do whole
// batches and leave the rest to the scalar one.
using BlockKernel = size_t (*)(const GostKey& key, uint8_t* data, size_t blocks, uint8_t* feedback);

size_t ScalarBlocks(const GostKey& key, uint8_t* data, size_t blocks, uint8_t* feedback);
size_t Avx2Blocks(const GostKey& key, uint8_t* data, size_t blocks, uint8_t* feedback);
size_t Avx512Blocks(const GostKey& key, uint8_t* data, size_t blocks, uint8_t* feedback);

enum class Kernel { kScalar, kAvx2, kAvx512 };

// Whether this processor can run the kernel.
bool KernelSupported(Kernel kernel);
// The kernel in use: the best supported one unless UseKernel chose another.
Kernel ActiveKernel();
// Tests run every supported kernel in turn through this. Returns false,
// changing nothing, for a kernel this processor cannot run. Not for use
// while another thread encrypts.
bool UseKernel(Kernel kernel);

}  // namespace cipher::detail
