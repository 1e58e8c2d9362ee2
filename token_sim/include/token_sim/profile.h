// What a virtual Talun token is made of when it is first created: its
// version, files, chip, protocol, secrets and the keys it shares with others.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talun_sim {

enum class Protocol { T0, T1 };

struct Profile {
    // A card that is not a Talun token: it refuses SELECT of the application.
    bool otherCard = false;
    // Contents of F140; nullopt means the file is absent (version 0).
    std::optional<uint16_t> version = 6;
    // First byte of F141; nullopt means the file is absent.
    std::optional<uint8_t> pukMarker = 0x00;
    // Chip name answered by the chip identification command ("ST23L80" marks
    // the small-notepad chip).
    std::string chip = "ST23L80";
    bool notepadExists = true;
    uint32_t notepadSize = 12448;
    // Secret reference that guards the notepad: 0x05 (PIN) or 0x11.
    uint8_t notepadPolicy = 0x05;
    // Notepad reads answer "53 L" / "53 81 L" framed data when true, raw data
    // (up to 256 bytes) when false.
    bool taggedReads = true;
    Protocol protocol = Protocol::T1;
    std::array<uint8_t, 7> serial{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD};

    std::string pin = "1234";
    std::string puk = "12345678";
    std::string erasePassword = "0000";
    std::string notePassword = "5555";
    std::string keyChangePassword = "keychange";
    // The 8-byte service access code the token was personalised with.
    std::array<uint8_t, 8> serviceCode{'1', '2', '3', '4', '5', '6', '7', '8'};
    // Initial retry counter of every secret (also its maximum).
    int retries = 10;

    // Tokens created with the same pairing text share their point-to-point
    // key; an empty text gives the token a key of its own.
    std::string pairing;
    // How many groups the token can hold.
    int groupLimit = 8;
    // Seeds the token's random source; 0 draws a seed from the system.
    uint64_t seed = 0;
};

}  // namespace talun_sim
