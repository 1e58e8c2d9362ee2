// Writes values in the wire format. The writer runs twice over a message,
// first into a SizeCounter and then into the buffer, so a message is
// allocated once at its final size and a large list is copied exactly once.
#pragma once

#include <channel/encodable_value.h>
#include <channel/standard_codec.h>

#include "wire_format.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

namespace channel::wire {

class SizeCounter {
  public:
    size_t size() const { return size_; }
    void append(const void*, size_t n) { size_ += n; }
    void appendZeros(size_t n) { size_ += n; }

  private:
    size_t size_ = 0;
};

class BufferSink {
  public:
    explicit BufferSink(std::vector<uint8_t>& out) : out_(out) {}
    size_t size() const { return out_.size(); }
    void append(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + n);
    }
    void appendZeros(size_t n) { out_.resize(out_.size() + n); }

  private:
    std::vector<uint8_t>& out_;
};

template <class Sink>
class WireWriter {
  public:
    explicit WireWriter(Sink& sink) : sink_(sink) {}

    void writeByte(uint8_t byte) { sink_.append(&byte, 1); }

    void writeString(std::string_view s) {
        writeByte(kString);
        writeSize(s.size());
        sink_.append(s.data(), s.size());
    }

    void writeValue(const EncodableValue& value) {
        std::visit([this](const auto& v) { this->write(v); }, value.variant());
    }

    // A call's arguments: the map (null for none) with `extra` byte lists
    // as entries of their own in front.
    void writeArguments(const EncodableValue& arguments, std::span<const ByteView> extra) {
        if (extra.empty()) return writeValue(arguments);
        const auto* map = std::get_if<EncodableMap>(&arguments);
        if (!map && !arguments.isNull()) {
            throw std::invalid_argument("byte lists added to arguments that are no map");
        }
        writeByte(kMap);
        writeSize((map ? map->size() : 0) + extra.size());
        for (const ByteView& view : extra) {
            writeString(view.key);
            writeTypedList(kUint8List, view.bytes);
        }
        if (map) writeEntries(*map);
    }

  private:
    void write(std::monostate) { writeByte(kNull); }
    void write(bool b) { writeByte(b ? kTrue : kFalse); }
    void write(int32_t v) { writeTagged(kInt32, v); }
    void write(int64_t v) { writeTagged(kInt64, v); }
    void write(double v) {
        writeByte(kFloat64);
        align(sizeof v);
        sink_.append(&v, sizeof v);
    }
    void write(const std::string& s) { writeString(s); }
    void write(const std::vector<uint8_t>& v) { writeTypedList<uint8_t>(kUint8List, v); }
    void write(const std::vector<int32_t>& v) { writeTypedList<int32_t>(kInt32List, v); }
    void write(const std::vector<int64_t>& v) { writeTypedList<int64_t>(kInt64List, v); }
    void write(const std::vector<double>& v) { writeTypedList<double>(kFloat64List, v); }
    void write(const std::vector<float>& v) { writeTypedList<float>(kFloat32List, v); }
    void write(const EncodableList& list) {
        writeByte(kList);
        writeSize(list.size());
        for (const auto& element : list) writeValue(element);
    }
    void write(const EncodableMap& map) {
        writeByte(kMap);
        writeSize(map.size());
        writeEntries(map);
    }
    void writeEntries(const EncodableMap& map) {
        for (const auto& [key, value] : map) {
            writeValue(key);
            writeValue(value);
        }
    }

    template <class T>
    void writeTagged(uint8_t tag, T v) {
        writeByte(tag);
        sink_.append(&v, sizeof v);
    }

    template <class T>
    void writeTypedList(Type type, std::span<const T> list) {
        writeByte(type);
        writeSize(list.size());
        align(sizeof(T));
        sink_.append(list.data(), list.size() * sizeof(T));
    }

    void writeSize(size_t n) {
        if (n < kSize16) {
            writeByte(static_cast<uint8_t>(n));
        } else if (n <= 0xFFFF) {
            writeTagged(kSize16, static_cast<uint16_t>(n));
        } else if (n <= 0xFFFFFFFF) {
            writeTagged(kSize32, static_cast<uint32_t>(n));
        } else {
            throw std::length_error("a channel value holds more than 0xFFFFFFFF elements");
        }
    }

    void align(size_t alignment) { sink_.appendZeros(paddingAt(sink_.size(), alignment)); }

    Sink& sink_;
};

// Asks for huge pages under a large buffer not yet touched: first touching
// it 4 KiB at a time costs more than copying a file chunk into it, on
// virtual machines most of all. Only whole aligned huge pages inside the
// buffer are advised; memory already in use keeps its pages.
void adviseHugePages(uint8_t* data, size_t size);

// Builds one message: `write` is called with a writer, once to size the
// message and once to fill it.
template <class Write>
std::vector<uint8_t> encodeMessage(const Write& write) {
    SizeCounter counter;
    WireWriter sizing(counter);
    write(sizing);
    std::vector<uint8_t> message;
    message.reserve(counter.size());
    adviseHugePages(message.data(), message.capacity());
    BufferSink sink(message);
    WireWriter filling(sink);
    write(filling);
    return message;
}

}  // namespace channel::wire
