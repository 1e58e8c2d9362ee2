// Secret texts on their way to the plug-in: a cached PIN or password kept in
// locked memory that is left out of core dumps, and UTF-8 conversion that
// leaves no copy behind.
#pragma once

#include <channel/secure_memory.h>

#include <QString>
#include <QStringView>

#include <string>
#include <vector>

namespace reader_connection {

// UTF-8 of `text`; the conversion's temporary is wiped before it is freed.
std::string secretUtf8(QStringView text);

// A text held in locked pages and wiped whenever it is replaced or goes.
// Converts implicitly from texts so a cache is assigned like a QString.
class SecretText {
  public:
    SecretText() = default;
    SecretText(QStringView text) : units_(text.begin(), text.end()) {}
    SecretText(const QString& text) : SecretText(QStringView(text)) {}
    SecretText(const char* text);

    bool isEmpty() const { return units_.empty(); }
    void clear() { channel::wipe(units_); }
    // A view for the moment: valid while the text is not changed.
    QStringView view() const { return QStringView(units_.data(), units_.size()); }
    std::string toUtf8() const { return secretUtf8(view()); }

    friend bool operator==(const SecretText& a, const SecretText& b) {
        return a.view() == b.view();
    }

  private:
    std::vector<QChar, channel::LockedAllocator<QChar>> units_;
};

}  // namespace reader_connection
