// The service access code setting as a test wants it, restored afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The code the virtual token is personalised with by default: "12345678".
inline constexpr const char* kServiceCodeHex = "3132333435363738";
inline constexpr const char* kVerifyServiceCode = "00 20 00 73 08 31 32 33 34 35 36 37 38";

class ServiceCodeSetting {
  public:
    // A null value leaves no usable code: the variable then holds text that
    // is not a code, which hides the user's and the system's files too.
    explicit ServiceCodeSetting(const char* value = kServiceCodeHex) {
        for (const char* name : {"CARDBRIDGE_SERVICE_ACCESS_CODE", "XDG_CONFIG_HOME", "HOME"}) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        setenv("XDG_CONFIG_HOME", "/nonexistent/cardbridge-test", 1);
        setenv("HOME", "/nonexistent/cardbridge-test", 1);
        if (value != nullptr) {
            setenv("CARDBRIDGE_SERVICE_ACCESS_CODE", value, 1);
        } else {
            setenv("CARDBRIDGE_SERVICE_ACCESS_CODE", "unset", 1);
        }
    }
    ~ServiceCodeSetting() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    ServiceCodeSetting(const ServiceCodeSetting&) = delete;
    ServiceCodeSetting& operator=(const ServiceCodeSetting&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
