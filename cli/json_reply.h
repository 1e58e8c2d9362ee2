// Channel values as JSON for the command-line client. Byte lists have no JSON
// form: they print as the string "x:" followed by their hex digits, the same
// notation the client takes them in.
#pragma once

#include <channel/encodable_value.h>

#include <QJsonValue>

namespace cli {

QJsonValue toJson(const channel::EncodableValue& value);

}  // namespace cli
