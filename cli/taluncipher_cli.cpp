// taluncipher-cli: the command-line client. It registers the plug-in on its
// own channel host and speaks to the token through ReaderConnection, the same
// way the application does.
#include <cardbridge/cardbridge.h>
#include <reader_connection/reader_connection.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "json_reply.h"
#include "secret_prompt.h"

namespace {

using reader_connection::ReaderConnection;

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

const char* kUsage = R"(usage: taluncipher-cli COMMAND [ARGS]

  status                 connect to the one attached token and print its serial
                         number, version and whether the PUK is still the factory one
  raw [--no-connect] METHOD [KEY=VALUE ...]
                         connect to the one attached token (unless --no-connect or
                         METHOD finds the token itself, like Init and Connect),
                         send one method call to the plug-in and print its reply
                         as JSON, or "not implemented"; values are typed:
                           KEY=s:text   string       KEY=i:42   32-bit integer
                           KEY=b:true   boolean      KEY=x:0A1B bytes (hex)
                           KEY=?        a secret string, asked for (never typed
                                        on the command line)
                         byte lists print as "x:HEX"

Secrets are asked at a prompt without echo, or read from standard input one
per line when it is not a terminal.
Exit status: 0 success, 1 refused by the token or the plug-in, 2 usage.
)";

int usage(const std::string& problem) {
    std::cerr << "taluncipher-cli: " << problem << "\n\n" << kUsage;
    return kExitUsage;
}

// The token's refusal, in the plug-in's words. Finding the token is not an
// operation with a text of its own, so it gets the start screen's request.
int refused(ReaderConnection& reader, int code) {
    std::string text = code == 123 || code == 124 || code < -1
                           ? "Подключите ровно одно устройство ТАЛУН"
                           : reader.readerGetError().toStdString();
    std::cerr << "taluncipher-cli: " << text << " (" << code << ")\n";
    return kExitRefused;
}

int status(ReaderConnection& reader) {
    reader.readerInit();
    int rc = reader.readerConnect();
    if (rc != 0) return refused(reader, rc);
    bool defaultPuk = reader.readerGetDefPUKFlag();
    if (reader.result == -1) return refused(reader, -1);
    std::cout << "serial number: " << reader.current_card_sn.toStdString() << '\n'
              << "version: " << reader.current_card_ver << '\n'
              << "factory PUK: " << (defaultPuk ? "yes" : "no") << '\n';
    return kExitOk;
}

bool parseArgument(const std::string& arg, channel::EncodableMap& args, std::string& problem) {
    auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
        problem = "argument '" + arg + "' is not KEY=VALUE";
        return false;
    }
    std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
    channel::EncodableValue typed;
    if (value == "?") {
        auto secret = cli::readSecret(key);
        if (!secret) {
            problem = "no value for " + key + " on standard input";
            return false;
        }
        typed = std::move(*secret);
    } else if (value.rfind("s:", 0) == 0) {
        typed = value.substr(2);
    } else if (value.rfind("i:", 0) == 0) {
        try {
            size_t used = 0;
            long n = std::stol(value.substr(2), &used, 0);
            if (used != value.size() - 2 || n < INT32_MIN || n > INT32_MAX) throw std::out_of_range(value);
            typed = static_cast<int32_t>(n);
        } catch (const std::exception&) {
            problem = "'" + value + "' is not a 32-bit integer";
            return false;
        }
    } else if (value == "b:true" || value == "b:false") {
        typed = value == "b:true";
    } else if (value.rfind("x:", 0) == 0) {
        QByteArray hex = QByteArray::fromStdString(value.substr(2));
        QByteArray raw = QByteArray::fromHex(hex);
        if (hex.size() % 2 || raw.toHex().compare(hex, Qt::CaseInsensitive) != 0) {
            problem = "'" + value + "' is not hex bytes";
            return false;
        }
        typed = std::vector<uint8_t>(raw.begin(), raw.end());
    } else {
        problem = "value of " + key + " needs a type: s:, i:, b:, x: or ?";
        return false;
    }
    args.emplace_back(std::move(key), std::move(typed));
    return true;
}

// Methods that find the token themselves or do not touch it.
bool needsNoToken(const std::string& method) {
    static const char* const kMethods[] = {"Init", "CheckNFC", "PollNFC", "FinishNFC", "Connect",
                                           "CheckOneTalun", "CheckSecondTalun", "GetError"};
    return std::find(std::begin(kMethods), std::end(kMethods), method) != std::end(kMethods);
}

int raw(reader_connection::PluginHost& host, ReaderConnection& reader, std::vector<std::string> words) {
    // A new process has no current token: connect first, as every screen
    // does, so a call like VerifyPIN reaches the token.
    bool connect = words.empty() || words[0] != "--no-connect";
    if (!connect) words.erase(words.begin());
    if (words.empty()) return usage("raw needs a METHOD");
    connect = connect && !needsNoToken(words[0]);
    channel::EncodableMap args;
    std::string problem;
    for (size_t i = 1; i < words.size(); ++i)
        if (!parseArgument(words[i], args, problem)) return usage(problem);
    channel::EncodableValue arguments;
    if (!args.empty()) arguments = std::move(args);
    if (connect) {
        int rc = reader.readerConnect({.cachedReader = false, .skipGetSN = true});
        if (rc != 0) return refused(reader, rc);
    }

    channel::MethodResponse response = host.invokeMethod(words[0], arguments);
    if (const auto* value = std::get_if<channel::EncodableValue>(&response)) {
        QByteArray json = QJsonDocument(QJsonArray{cli::toJson(*value)}).toJson(QJsonDocument::Compact);
        std::cout << json.mid(1, json.size() - 2).toStdString() << '\n';
        return kExitOk;
    }
    if (const auto* error = std::get_if<channel::MethodError>(&response)) {
        std::cerr << "taluncipher-cli: error reply " << error->code << ": " << error->message.value_or("") << '\n';
    } else if (std::holds_alternative<channel::MethodNotImplemented>(response)) {
        std::cout << "not implemented\n";
    } else {
        std::cerr << "taluncipher-cli: the reply could not be read: "
                  << std::get<channel::DecodeError>(response).message << '\n';
    }
    return kExitRefused;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty() || words[0] == "--help" || words[0] == "-h") {
        std::cout << kUsage;
        return words.empty() ? kExitUsage : kExitOk;
    }
    reader_connection::PluginHost host;
    host.registerPlugin(CardbridgeRegisterWithRegistrar);
    ReaderConnection reader(host);
    const std::string command = words[0];
    words.erase(words.begin());
    if (command == "status") return words.empty() ? status(reader) : usage("status takes no arguments");
    if (command == "raw") return raw(host, reader, words);
    return usage("unknown command '" + command + "'");
}
