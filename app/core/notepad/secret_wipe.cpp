/*
 * Zeroes buffers with explicit_bzero, which the optimizer may not drop as a dead store, then
 * clears them.
 */
#include "core/notepad/secret_wipe.h"

#include <string.h>

void wipe(QString& text) {
    // isDetached comes first because data() on a shared buffer would make a fresh copy and zero
    // that instead.
    if (text.isDetached() && !text.isEmpty()) {
        explicit_bzero(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

void wipe(QByteArray& bytes) {
    if (bytes.isDetached() && !bytes.isEmpty()) {
        explicit_bzero(bytes.data(), static_cast<size_t>(bytes.size()));
    }
    bytes.clear();
}

void wipe(std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}
