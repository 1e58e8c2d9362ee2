// taluncipher-cli: the command-line client. It registers the plug-in on its
// own channel host and speaks to the token through ReaderConnection, the same
// way the application does.
#include <cardbridge/cardbridge.h>
#include <reader_connection/core_dumps.h>
#include <reader_connection/reader_connection.h>
#include "core/files/file_procedure.h"
#include "core/session/reader_causes.h"
#include "platform/pcsc_readers.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <fcntl.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "backup_commands.h"
#include "device_commands.h"
#include "group_commands.h"
#include "json_reply.h"
#include "notepad_commands.h"
#include "output_file.h"
#include "secret_prompt.h"

namespace {

using reader_connection::ReaderConnection;

// Scripts depend on these values, and the usage text promises them. The notepad commands define
// the same 0 and 1 for themselves and get the 2 from the usage callback.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// A raw string literal ends at the first closing parenthesis that is directly followed by a double
// quote, so the text must not contain that pair. The options are parsed by hand elsewhere, so a
// change to a command has to be made here as well.
const char* kUsage = R"(usage: taluncipher-cli [--secrets-fd N] COMMAND [ARGS]
       taluncipher-cli --help | --version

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
  encrypt-message [--mode ds|tt|gr] [--group NAME] [--text TEXT]
  decrypt-message [--mode ds|tt|gr] [--group NAME] [--text TEXT]
                         encrypt or decrypt a message: standard input (after the
                         secrets when they come from there; one final line break
                         dropped), or TEXT; the result on standard output. A
                         message must be UTF-8 text without NUL bytes
  encrypt-file [--mode ds|tt|gr] [--group NAME] [--fast] SOURCE DEST
  decrypt-file [--mode ds|tt|gr] [--group NAME] SOURCE DEST
                         encrypt or decrypt a file in the application's format;
                         --fast encrypts on the host with a key from the token;
                         the result grows in a temporary file beside DEST and
                         replaces DEST only once it is whole; DEST must not be
                         the source, a folder, a symbolic link or a device; - is
                         standard output
  notepad show [--reveal]
                         open the notepad and print it as JSON: policy, storage
                         size, tables with their records of fields (name, value,
                         type); secret values print as "********" unless --reveal
  notepad export FILE.xlsx
                         write the notepad as a workbook, readable by the user only
  notepad import FILE.xlsx
                         replace the notepad on the token with the workbook's tables
  notepad clear [--yes]  delete everything in the notepad (asks the erase password;
                         --yes confirms without asking); every notepad command
                         asks for the PIN, or the notepad password, first
  group list             print the token's groups as JSON:
                         [{"name": "...", "admin": true|false}, ...]
  group create NAME      create a group that this token administers
  group rename NAME NEW  rename a group
  group passphrase NAME  give a group a new pass phrase
  group delete NAME      delete a group from this token
  group request          print a request to join a group, for its administrator
  group invite NAME REQUEST
                         print the invitation to group NAME for a request
  group accept NAME INVITATION
                         join the group of an invitation under the name NAME;
                         every group command asks for the PIN first, then the
                         group's pass phrase for create, passphrase, request
                         and accept
  backup request [--yes] on the backup token: print a backup request
  backup create [--yes] REQUEST OUT
                         on the main token: write the backup file OUT for a request
  backup restore [--yes] IN
                         on the backup token: write the backup file IN onto it (all
                         it held before is replaced); the backup commands ask for
                         the PIN, the PUK (create and restore), then the backup pass
                         phrase, the same in all three
  duplicate              copy the main token onto a second one: asks for the PUK and
                         PIN of the main token, then of the duplicate, and at a
                         terminal waits for Enter while each token is attached
  device clean [--yes]   erase every key and group on the token (asks the erase
                         password)
  device new-ds-key [--yes]
                         a new key for the mode for oneself, on tokens of version 18
                         or later (asks the PUK); what it encrypted before cannot be
                         decrypted any more

Modes: ds for oneself (the default), tt point-to-point, gr a group of the
token (--group NAME required). The PIN is asked when the token has not
verified it yet, then the pass phrase (not in the group mode).

The backup, duplicate and device commands ask at a terminal to attach the
token, or to confirm, and wait for Enter; --yes answers "ОК" at once for the
backup and device commands (their one token must be attached already).

Secrets are asked at a prompt without echo on the terminal (the controlling
terminal when standard input carries data). Without a terminal they are read
one per line from standard input, or with --secrets-fd N from descriptor N.
Exit status: 0 success, 1 refused (by the token, the plug-in or the client:
a refused message or DEST, a method's non-zero code in raw), 2 usage.
)";

// Returns the exit status so that a caller can report and leave in one statement. It is also the
// callback handed to the command groups in main. The text goes to standard error, which keeps
// standard output for results.
int usage(const std::string& problem) {
    std::cerr << "taluncipher-cli: " << problem << "\n\n" << kUsage;
    return kExitUsage;
}

// The token's refusal, in the plug-in's words. Finding the token is not an
// operation with a text of its own, so it gets the start screen's request.
int refused(ReaderConnection& reader, int code) {
    std::string text;
    // Two ways lead to a text. The two named codes and everything below -1 are explained from the
    // state of the readers; the remaining codes, -1 and positive ones among them, take the
    // plug-in's last error. That error belongs to the latest call, so nothing else should be asked
    // of the reader between the failure and this function.
    if (code == CARDBRIDGE_ERR_NO_TOKEN || code == CARDBRIDGE_ERR_MANY_TOKENS || code < -1) {
        // The readers tell why no token answered, as on the start screen.
        const ReaderSnapshot readers = readReaderSnapshot();
        const std::optional<StartCause> cause = startCause(code, &readers);
        text = cause ? causeLine(*cause).toStdString() : "Подключите ровно одно устройство ТАЛУН";
    } else {
        text = reader.readerGetError().toStdString();
    }
    // Keeps the line readable when the plug-in's text is empty; the code in parentheses is printed
    // in either case.
    if (text.empty()) text = "the plug-in gave no description of the failure";
    std::cerr << "taluncipher-cli: " << text << " (" << code << ")\n";
    return kExitRefused;
}

int status(ReaderConnection& reader) {
    reader.readerInit();
    int rc = reader.readerConnect();
    if (rc != 0) return refused(reader, rc);
    bool defaultPuk = reader.readerGetDefPUKFlag();
    // The flag is a bool and cannot carry a failure, so the reader's result field is looked at
    // right after the call. Nothing is printed before this test, so a refusal leaves no partial
    // status on standard output.
    if (reader.result == -1) return refused(reader, -1);
    std::cout << "serial number: " << reader.current_card_sn.toStdString() << '\n'
              << "version: " << reader.current_card_ver << '\n'
              << "factory PUK: " << (defaultPuk ? "yes" : "no") << '\n';
    return kExitOk;
}

// Adds one typed entry to args, or returns false with the reason in problem. The split is at the
// first equals sign, so name=s:a=b has the key name and the text a=b.
bool parseArgument(const std::string& arg, channel::EncodableMap& args, std::string& problem) {
    auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
        problem = "argument '" + arg + "' is not KEY=VALUE";
        return false;
    }
    std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
    channel::EncodableValue typed;
    // Only a lone question mark asks for a secret; KEY=s:? sends the character itself. The secret
    // is read at once, so several of them are read in the order of the command line.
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
            // Base 0 lets the prefix choose the number system: i:42 is 42, i:0x1F is 31 and i:010
            // is 8. used counts the characters consumed, so i:42x is refused because only 2 of its
            // 3 characters were read. The range test matters where long is wider than 32 bits, and
            // its throw shares the catch below with the errors of stol.
            long n = std::stol(value.substr(2), &used, 0);
            if (used != value.size() - 2 || n < INT32_MIN || n > INT32_MAX)
                throw std::out_of_range(value);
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
        // fromHex skips characters that are not hex digits instead of failing, so the bytes are
        // turned back into hex and compared with the input. 0A1B comes back as 0a1b and matches
        // without regard to case, while an odd count such as 0A1 is refused by the first test. x:
        // alone gives an empty byte list.
        if (hex.size() % 2 || raw.toHex().compare(hex, Qt::CaseInsensitive) != 0) {
            problem = "'" + value + "' is not hex bytes";
            return false;
        }
        typed = std::vector<uint8_t>(raw.begin(), raw.end());
    } else {
        problem = "value of " + key + " needs a type: s:, i:, b:, x: or ?";
        return false;
    }
    // Entries are appended in the order of the command line; a key given twice is added twice, not
    // replaced.
    args.emplace_back(std::move(key), std::move(typed));
    return true;
}

// Methods whose integer reply is a value, not a result code.
bool repliesValue(const std::string& method) {
    return method == "GetCardVer";
}

// Methods that find the token themselves or do not touch it.
bool needsNoToken(const std::string& method) {
    static const char* const kMethods[] = {
        "Init",    "CheckNFC",      "PollNFC",          "FinishNFC",
        "Connect", "CheckOneTalun", "CheckSecondTalun", "GetError"};
    return std::find(std::begin(kMethods), std::end(kMethods), method) != std::end(kMethods);
}

int raw(reader_connection::PluginHost& host, ReaderConnection& reader,
        std::vector<std::string> words) {
    // A new process has no current token: connect first, as every screen
    // does, so a call like VerifyPIN reaches the token.
    bool connect = words.empty() || words[0] != "--no-connect";
    // The option counts only as the first word, before METHOD. Once it is removed, words[0] is the
    // method and its arguments start at index 1.
    if (!connect) words.erase(words.begin());
    if (words.empty()) return usage("raw needs a METHOD");
    // Connecting is skipped when either the option or the method itself says so. The method name
    // is compared exactly, with upper and lower case kept apart.
    connect = connect && !needsNoToken(words[0]);
    channel::EncodableMap args;
    std::string problem;
    // Every argument is parsed before the token is connected, so a malformed one ends in the usage
    // text without a call to the plug-in. Secrets that stand before the malformed argument have
    // been asked for by then.
    for (size_t i = 1; i < words.size(); ++i)
        if (!parseArgument(words[i], args, problem)) return usage(problem);
    channel::EncodableValue arguments;
    // Without arguments the call gets a default-constructed value and not an empty map.
    if (!args.empty()) arguments = std::move(args);
    if (connect) {
        int rc = reader.readerConnect({.cachedReader = false, .skipGetSN = true});
        if (rc != 0) return refused(reader, rc);
    }

    channel::MethodResponse response = host.invokeMethod(words[0], arguments);
    if (const auto* value = std::get_if<channel::EncodableValue>(&response)) {
        // A JSON document needs an array or an object at its top, so the reply is wrapped in an
        // array and the outer brackets are cut off again: a reply of 18 is written as [18] and
        // printed as 18.
        QByteArray json =
            QJsonDocument(QJsonArray{cli::toJson(*value)}).toJson(QJsonDocument::Compact);
        std::cout << json.mid(1, json.size() - 2).toStdString() << '\n';
        // A result code other than 0 is the token's or the plug-in's refusal.
        const auto* code = std::get_if<int32_t>(value);
        // Only a 32-bit integer can count as a refusal here; a string, a list or a boolean gives
        // status 0 whatever it holds. A reply of 18 gives status 0 from GetCardVer, whose integer
        // is a value, and status 1 from other methods.
        return code != nullptr && *code != 0 && !repliesValue(words[0]) ? kExitRefused : kExitOk;
    }
    if (const auto* error = std::get_if<channel::MethodError>(&response)) {
        std::cerr << "taluncipher-cli: error reply " << error->code << ": "
                  << error->message.value_or("") << '\n';
    } else if (std::holds_alternative<channel::MethodNotImplemented>(response)) {
        // This answer goes to standard output like a reply, yet the exit status is that of a
        // refusal.
        std::cout << "not implemented\n";
    } else {
        std::cerr << "taluncipher-cli: the reply could not be read: "
                  << std::get<channel::DecodeError>(response).message << '\n';
    }
    return kExitRefused;
}

// The options shared by the four encryption commands.
struct CryptoOptions {
    // 1 is ds, 2 is tt and 3 is gr; the number is passed on to the reader and to the file routines
    // as it is.
    int mode = 1;
    std::string group;
    bool fast = false;
    std::optional<std::string> text;
    std::vector<std::string> operands;
};

// Sorts the words into options and operands in one pass and then checks the combination. nullopt
// comes with the reason in problem, and no token is needed for any of it. When an option is
// repeated, the last value stays.
std::optional<CryptoOptions> parseCryptoOptions(const std::vector<std::string>& words,
                                                bool fileCommand, bool encrypting,
                                                std::string& problem) {
    CryptoOptions options;
    bool groupGiven = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Takes the next word and moves i past it, so the loop does not read the value as an
        // option. The word is taken whatever it looks like: --text --fast encrypts the text
        // --fast. On nullopt problem is already set and the caller just returns.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= words.size()) {
                problem = word + " needs a value";
                return std::nullopt;
            }
            return words[++i];
        };
        if (word == "--mode") {
            const auto mode = value();
            if (!mode) return std::nullopt;
            static const char* const kModes[] = {"ds", "tt", "gr"};
            const auto found = std::find(std::begin(kModes), std::end(kModes), *mode);
            if (found == std::end(kModes)) {
                problem = "--mode takes ds, tt or gr";
                return std::nullopt;
            }
            // The position in kModes gives the number, so the order of that list must not change:
            // tt is at index 1 and becomes mode 2.
            options.mode = static_cast<int>(found - std::begin(kModes)) + 1;
        } else if (word == "--group") {
            const auto group = value();
            if (!group) return std::nullopt;
            options.group = *group;
            groupGiven = true;
        } else if (word == "--fast" && fileCommand && encrypting) {
            // The conditions on this branch and the next let an option through only where it has a
            // meaning; elsewhere, for instance --fast with decrypt-file, the word falls through to
            // the unknown option message.
            options.fast = true;
        } else if (word == "--text" && !fileCommand) {
            options.text = value();
            if (!options.text) return std::nullopt;
        } else if (word.rfind("--", 0) == 0) {
            problem = "unknown option " + word;
            return std::nullopt;
        } else {
            // A single dash does not begin with two, so the - for standard output arrives here as
            // an operand.
            options.operands.push_back(word);
        }
    }
    if (options.operands.size() != (fileCommand ? 2u : 0u)) {
        problem = fileCommand ? "SOURCE and DEST are needed" : "unexpected argument";
        return std::nullopt;
    }
    // Both sides are true or both are false in a valid command line: the group mode needs a name,
    // and a name needs the group mode. groupGiven is kept apart from the name so that an empty
    // name still counts as given.
    if ((options.mode == 3) != groupGiven) {
        problem = options.mode == 3 ? "the group mode needs --group NAME"
                                    : "--group belongs to the group mode (--mode gr)";
        return std::nullopt;
    }
    return options;
}

// Connects, verifies the PIN if the token asks for it and reads the pass
// phrase (none in the group mode). nullopt after a refusal, which
// `exitCode` then carries.
std::optional<QString> unlock(ReaderConnection& reader, int mode, int& exitCode) {
    reader.readerInit();
    int rc = reader.readerConnect();
    // The call with a null PIN asks whether the token still wants one; only a non-zero answer
    // leads to the prompt. If the token is already verified, rc keeps the 0 from connecting. A PIN
    // that is refused ends the command through refused below and is not asked for again.
    if (rc == 0 && reader.readerVerifyPin(QString()) != 0) {
        const auto pin = cli::readSecret("PIN");
        if (!pin) {
            exitCode = usage("no PIN on standard input");
            return std::nullopt;
        }
        rc = reader.readerVerifyPin(QString::fromStdString(*pin));
    }
    if (rc != 0) {
        exitCode = refused(reader, rc);
        return std::nullopt;
    }
    // The null string is a success here. Callers therefore have to test the optional and not
    // whether the string is empty.
    if (mode == 3) return QString();
    const auto pasPhr = cli::readSecret("pass phrase");
    if (!pasPhr) {
        exitCode = usage("no pass phrase on standard input");
        return std::nullopt;
    }
    return QString::fromStdString(*pasPhr);
}

// Why a message cannot be sent as it stands: the channel carries text up to
// a NUL byte, and as UTF-8.
std::optional<std::string> messageProblem(const std::string& text) {
    if (text.find('\0') != std::string::npos) return "it contains a NUL byte";
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when its result is taken.
    const QString decoded =
        decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (decoder.hasError()) return "it is not UTF-8 text";
    return std::nullopt;
}

int messageCommand(ReaderConnection& reader, const std::vector<std::string>& words,
                   bool encrypting) {
    std::string problem;
    const auto options = parseCryptoOptions(words, false, encrypting, problem);
    // The words are judged before unlock, so a mistake in them costs neither a prompt nor a PIN
    // attempt.
    if (!options) return usage(problem);
    int exitCode = kExitOk;
    const auto pasPhr = unlock(reader, options->mode, exitCode);
    if (!pasPhr) return exitCode;
    std::string text;
    if (options->text) {
        text = *options->text;
    } else {
        // Read only after unlock, because without a terminal the PIN and the pass phrase are the
        // first lines of the same stream. What follows them is the message. One final line break
        // goes: hello followed by CR LF becomes hello, while of two final line feeds one stays.
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    // The message goes to the token exactly as given, or not at all.
    if (const auto problem = messageProblem(text)) {
        explicit_bzero(text.data(), text.size());
        std::cerr << "taluncipher-cli: the message is refused: " << *problem << '\n';
        return kExitRefused;
    }
    const QString mes = QString::fromStdString(text);
    explicit_bzero(text.data(), text.size());
    const QString group = QString::fromStdString(options->group);
    // Encryption passes the message on unchanged, spaces included. For decryption the white space
    // around the text is trimmed, so an encrypted message pasted with blank lines around it is
    // still accepted.
    const QString result =
        encrypting ? reader.readerEncryptMes(mes, options->mode, *pasPhr, group)
                   : reader.readerDecryptMes(mes.trimmed(), options->mode, *pasPhr, group);
    // An empty string is how both calls tell of a failure; the code for the message is then in the
    // reader's result field.
    if (result.isEmpty()) return refused(reader, reader.result);
    std::cout << result.toStdString() << '\n';
    return kExitOk;
}

int fileCommand(ReaderConnection& reader, const std::vector<std::string>& words, bool encrypting) {
    std::string problem;
    const auto options = parseCryptoOptions(words, true, encrypting, problem);
    if (!options) return usage(problem);
    const std::string& source = options->operands[0];
    const std::string& dest = options->operands[1];
    // DEST is checked before the token is asked anything; the temporary
    // file is made only once the routine can start.
    if (!cli::OutputFile::check(source, dest, problem)) {
        std::cerr << "taluncipher-cli: " << problem << '\n';
        return kExitRefused;
    }
    int exitCode = kExitOk;
    // check has made no file, so leaving here after a refused PIN has nothing to clean up. The
    // prompts can take long, which is why create looks at DEST again afterwards.
    const auto pasPhr = unlock(reader, options->mode, exitCode);
    if (!pasPhr) return exitCode;
    auto output = cli::OutputFile::create(source, dest, problem);
    if (!output) {
        std::cerr << "taluncipher-cli: " << problem << '\n';
        return kExitRefused;
    }
    // The job names the temporary file as its destination, never DEST. decodeName turns the bytes
    // of the command line into Qt's form of a file name, where fromStdString would assume UTF-8.
    const FileJob job{QFile::decodeName(source.c_str()),
                      QFile::decodeName(output->temporaryPath().c_str()),
                      options->mode,
                      *pasPhr,
                      QString::fromStdString(options->group),
                      options->fast};
    try {
        if (encrypting) {
            EncryptFile(reader, job);
        } else {
            DecryptFile(reader, job);
        }
    } catch (const FileProcedureError& e) {
        // Returning without commit is enough to undo the work: the destructor of output removes
        // the temporary file, and DEST stays as it was.
        std::cerr << "taluncipher-cli: " << e.what() << '\n';
        return kExitRefused;
    }
    // DEST changes only in this call. Until it returns true the command has not succeeded, even
    // though the routine has finished.
    if (!output->commit(problem)) {
        std::cerr << "taluncipher-cli: " << problem << '\n';
        return kExitRefused;
    }
    return kExitOk;
}

// The descriptor a number names, when it is open.
std::optional<int> openDescriptor(const std::string& number) {
    size_t used = 0;
    int fd = -1;
    try {
        fd = std::stoi(number, &used, 10);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The first test refuses trailing characters such as 3x, which stoi would read as 3. F_GETFD
    // changes nothing and fails for a number that is not an open descriptor, so a wrong number is
    // reported now and not at the first secret.
    if (used != number.size() || fd < 0 || ::fcntl(fd, F_GETFD) < 0) return std::nullopt;
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first so that it is in force before any argument is handled or secret read.
    reader_connection::disableCoreDumps();
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty() || words[0] == "--help" || words[0] == "-h") {
        std::cout << kUsage;
        // Both cases print the same text on standard output; only the status differs, 2 for a
        // missing command and 0 for a request for help.
        return words.empty() ? kExitUsage : kExitOk;
    }
    if (words[0] == "--version") {
        std::cout << "taluncipher-cli " TALUNCIPHER_VERSION "\n";
        return kExitOk;
    }
    // Recognised only as the first word. It has to take effect before the dispatch below, because
    // raw and the encryption commands may ask for a secret as soon as they start. The option and
    // its number are then removed, so words[0] is the command again.
    if (words[0] == "--secrets-fd") {
        const std::optional<int> fd = words.size() > 1 ? openDescriptor(words[1]) : std::nullopt;
        if (!fd) return usage("--secrets-fd needs the number of an open descriptor");
        cli::readSecretsFrom(*fd);
        words.erase(words.begin(), words.begin() + 2);
        if (words.empty()) return usage("a COMMAND is needed");
    }
    // reader is built on host and has to be destroyed before it, which the order of these
    // declarations ensures. The plug-in is registered before the reader or any command can call
    // it.
    reader_connection::PluginHost host;
    host.registerPlugin(CardbridgeRegisterWithRegistrar);
    ReaderConnection reader(host);
    const std::string command = words[0];
    words.erase(words.begin());
    // Each branch gives the exit status of the process. status, raw, and the message and file
    // commands share the reader made above; the command groups in cli get the host instead, and
    // notepadCommand builds its own session on it. They receive usage as a callback, so their
    // mistakes are reported in the same form.
    if (command == "status")
        return words.empty() ? status(reader) : usage("status takes no arguments");
    if (command == "raw") return raw(host, reader, words);
    if (command == "encrypt-message") return messageCommand(reader, words, true);
    if (command == "decrypt-message") return messageCommand(reader, words, false);
    if (command == "encrypt-file") return fileCommand(reader, words, true);
    if (command == "decrypt-file") return fileCommand(reader, words, false);
    if (command == "notepad") return cli::notepadCommand(host, words, usage);
    if (command == "group") return cli::groupCommand(host, words, usage);
    if (command == "backup") return cli::backupCommand(host, words, usage);
    if (command == "duplicate") return cli::duplicateCommand(host, words, usage);
    if (command == "device") return cli::deviceCommand(host, words, usage);
    return usage("unknown command '" + command + "'");
}
