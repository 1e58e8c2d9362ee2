// ReaderConnection called from the thread of a running QCoreApplication, as
// the UI thread calls it: while a call or the connect pause waits, the local
// event loop keeps timers firing, and every call still gets its reply.
#include <reader_connection/reader_connection.h>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "rig.h"

namespace reader_connection_test {
namespace {

using namespace std::chrono_literals;

// Long enough never to run out on a loaded machine; a wait this long means
// the event loop was not running, and the test fails instead of hanging.
constexpr auto kGiveUp = 30s;

class reader_connection_event_loop : public ::testing::Test, public Rig {
  protected:
    // Runs `body` from inside app.exec(), like code behind a button.
    void runInApplication(const std::function<void()>& body) {
        QTimer::singleShot(0, &app_, [&] {
            body();
            app_.quit();
        });
        app_.exec();
    }

    // "CheckReader" answers 0 only once `gate` opens (or after kGiveUp).
    void answerCheckReaderAfter(std::shared_future<void> gate) {
        fake->answer("CheckReader", [gate](const channel::MethodCall&, auto result) {
            gate.wait_for(kGiveUp);
            result.success(0);
        });
    }

    int argc_ = 1;
    char name_[32] = "reader_connection_event_loop";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
};

TEST_F(reader_connection_event_loop, TimersFireWhileACallWaits) {
    std::promise<void> opened;
    answerCheckReaderAfter(opened.get_future().share());
    bool timerFired = false;

    runInApplication([&] {
        // Only the event loop can run this timer, and only it lets the reply come.
        QTimer::singleShot(10ms, &app_, [&] {
            timerFired = true;
            opened.set_value();
        });
        EXPECT_EQ(connection.readerCheck(), 0);
    });

    EXPECT_TRUE(timerFired);
}

// A second call on the connection while one waits is refused before it
// reaches the plug-in, and the waiting call still gets its reply; debug
// builds stop at the assertion instead.
TEST_F(reader_connection_event_loop, ASecondCallWhileOneWaitsIsRefused) {
    std::promise<void> opened;
    answerCheckReaderAfter(opened.get_future().share());
    fake->reply("GetError", std::string("never asked"));
    int refused = 0;
    QString refusal;

    const auto run = [&] {
        runInApplication([&] {
            QTimer::singleShot(10ms, &app_, [&] {
                refused = connection.readerVerifyPin("1234");
                refusal = connection.readerGetError();
                opened.set_value();
            });
            EXPECT_EQ(connection.readerCheck(), 0);
        });
    };
    // The messenger's thread does not survive a fork: the dying child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEBUG_DEATH(run(), "a second token call started while one waits");
#ifdef NDEBUG
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(refusal, reader_connection::ReaderConnection::kBusyText);
    const auto methods = fake->methods();
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "VerifyPIN"), 0);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "GetError"), 0);
    // Once the first call is answered the connection takes calls again.
    fake->reply("VerifyPIN", 0);
    EXPECT_EQ(connection.readerVerifyPin("1234"), 0);
#endif
}

TEST_F(reader_connection_event_loop, TimersFireDuringTheConnectPause) {
    connection.connect_failure_pause = 100ms;
    fake->reply("Connect", 123);
    bool timerFired = false;

    runInApplication([&] {
        QTimer::singleShot(10ms, &app_, [&] { timerFired = true; });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(connection.readerConnect(), 123);
        EXPECT_GE(std::chrono::steady_clock::now() - start, connection.connect_failure_pause);
    });

    EXPECT_TRUE(timerFired);
}

// Replies that come back before the wait begins must not leave a loop
// running with nothing to end it.
TEST_F(reader_connection_event_loop, QuickRepliesNeverStrandTheCaller) {
    fake->reply("CheckReader", 0);
    int answered = 0;
    runInApplication([&] {
        for (int i = 0; i < 500; ++i) answered += connection.readerCheck() == 0;
    });
    EXPECT_EQ(answered, 500);
}

// Quitting the application ends every local loop; the call must still wait
// for and return its own reply.
TEST_F(reader_connection_event_loop, QuittingTheApplicationStillDeliversTheReply) {
    std::promise<void> opened;
    answerCheckReaderAfter(opened.get_future().share());
    std::thread opener;

    runInApplication([&] {
        QTimer::singleShot(10ms, &app_, [&] {
            QCoreApplication::exit(0);
            opener = std::thread([&] {
                std::this_thread::sleep_for(50ms);
                opened.set_value();
            });
        });
        EXPECT_EQ(connection.readerCheck(), 0);
    });

    opener.join();
}

}  // namespace
}  // namespace reader_connection_test
