// Overwrites the memory of texts and buffers that may hold notepad secrets
// before it is given back. Only memory a value owns alone is touched: a
// buffer still shared with another value, or static data, is left to its
// last owner.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

void wipe(QString& text);
void wipe(QByteArray& bytes);
void wipe(std::vector<uint8_t>& bytes);
