// Big-endian byte routines shared by the formats the application writes.
#pragma once

#include <QByteArray>
#include <QtGlobal>

QByteArray Int16ToArray(int value);
QByteArray Int32ToArray(quint32 value);
// Throws std::out_of_range when fewer than two bytes are given.
int ArrayToInt16(const QByteArray& list);
// Copies source[i] to target[offset + i] while both ends last; the target
// never grows. Throws std::out_of_range for a negative offset.
void CopyArray(QByteArray& target, const QByteArray& source, qsizetype offset);
void AddArray(QByteArray& list, const QByteArray& source);
