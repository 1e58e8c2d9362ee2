/*
 * Puts countdown faults between a caller and the card. A control line edits a copy of the current
 * plan, arming that copy puts it in force, and each exchanged command then moves the counters on
 * until one comes due. A due fault withholds the answer, swaps it for a malformed one, or cuts the
 * card's power once the command is dealt with. After that cut the link stays silent until a plan
 * is armed again, which any accepted line does.
 */
#include "token_sim/faults.h"

#include <charconv>
#include <sstream>
#include <vector>

namespace talun_sim {

void FaultyLink::arm(const FaultPlan& plan) {
    plan_ = plan;
    pulled_ = false;
}

std::optional<Bytes> FaultyLink::exchange(std::span<const uint8_t> command) {
    // Commands sent to a pulled card return before the countdown, so they use up no counts.
    if (pulled_) return std::nullopt;
    // Counts down every armed fault; true for the one whose command this is.
    auto due = [](int& n) { return n > 0 && --n == 0; };
    // All three counters run before any is acted on, so one command counts for each of them. A
    // failAt of 3 goes to 2, 1, 0 and is due on the third command; 0 then stays disarmed.
    const bool fail = due(plan_.failAt);
    const bool garble = due(plan_.garbageAt);
    const bool drop = due(plan_.dropAfter);
    std::optional<Bytes> answer;
    // If both faults fall on one command, fail wins and no garbage is made.
    if (!fail) answer = garble ? garbage(command) : card_.transmit(command);
    if (drop) {
        pulled_ = true;
        card_.powerOff();
    }
    return answer;
}

Bytes FaultyLink::garbage(std::span<const uint8_t> command) {
    if (plan_.garbage == GarbageMode::Random) {
        Bytes out(std::uniform_int_distribution<size_t>(2, 64)(noise_));
        std::uniform_int_distribution<int> byte(0, 255);
        for (auto& b : out) b = static_cast<uint8_t>(byte(noise_));
        // A random 90 00 would read as success, so it becomes 90 01. The minimum length of 2 keeps
        // the second-last index valid.
        if (out[out.size() - 2] == 0x90 && out.back() == 0x00) out.back() = 0x01;
        return out;
    }
    // A copy answers, so the card itself is left as it was.
    Card scratch = card_;
    Bytes answer = scratch.transmit(command);
    if (plan_.garbage == GarbageMode::Truncated) {
        answer.resize(answer.size() / 2);
        return answer;
    }
    return {answer[answer.size() - 2]};
}

std::string applyFaultCommand(FaultyLink& link, std::string_view line) {
    std::istringstream in{std::string(line)};
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return "empty command";

    // A count or a time: a whole number, 0 cancelling the fault.
    auto number = [&](size_t at, int max, int& out) {
        if (at >= words.size()) return false;
        const std::string& w = words[at];
        // Parsing stops at the first non-digit, so "12x" fails the end test; out may already be
        // changed when this returns false.
        auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
        return ec == std::errc() && end == w.data() + w.size() && out >= 0 && out <= max;
    };
    constexpr int kMaxCount = 1000000;
    constexpr int kMaxDelayMs = 600000;

    FaultPlan plan = link.plan();
    const std::string& verb = words[0];
    size_t arity = 2;
    if (verb == "clear") {
        plan = {};
        arity = 1;
    } else if (verb == "fail-at") {
        if (!number(1, kMaxCount, plan.failAt)) return "fail-at takes a command count";
    } else if (verb == "drop-after") {
        if (!number(1, kMaxCount, plan.dropAfter)) return "drop-after takes a command count";
    } else if (verb == "delay") {
        int ms = 0;
        if (!number(1, kMaxDelayMs, ms)) return "delay takes milliseconds (at most 600000)";
        plan.delay = std::chrono::milliseconds(ms);
    } else if (verb == "garbage-at") {
        if (!number(1, kMaxCount, plan.garbageAt)) return "garbage-at takes a command count";
        plan.garbage = GarbageMode::Random;
        if (words.size() > 2) {
            arity = 3;
            const std::string& mode = words[2];
            if (mode == "truncated")
                plan.garbage = GarbageMode::Truncated;
            else if (mode == "status-byte")
                plan.garbage = GarbageMode::StatusByte;
            else if (mode != "random")
                return "garbage-at modes: random, truncated, status-byte";
        }
    } else {
        return "unknown command " + verb;
    }
    if (words.size() > arity) return "too many words for " + verb;
    // Every error has returned before this point, so a refused line leaves the link's plan and a
    // pulled card as they were.
    link.arm(plan);
    return {};
}

}  // namespace talun_sim
