/*
 * Drives a Channel with the test's own thread acting as the UI thread. A message goes in through
 * ChannelFixture, the channel dispatches it to the fixture's CallHandler, and what the page would
 * be told lands in answers through a RecordedReply. Work that comes back from other threads is
 * posted to the TestUiThread queue and has no effect until the test's thread runs it. Tests that
 * expect such an answer therefore call run_until_answered first, while answers given on the test's
 * thread can be read straight after the send.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/message.hpp"

namespace qpos::bridge {
namespace {

// The test's own thread as the UI thread: jobs posted from anywhere wait in
// a queue until the test runs them.
class TestUiThread {
 public:
  // The callbacks hold this, so the TestUiThread must stay where it is and outlive whatever was
  // given them. run_one_event lets code that waits on the UI thread run posted work meanwhile,
  // instead of blocking the thread that has to run it.
  UiThread primitives() {
    return UiThread{
        .post =
            [this](std::function<void()> job) {
              {
                std::lock_guard lock(mutex_);
                jobs_.push_back(std::move(job));
              }
              posted_.notify_one();
            },
        .is_current = [this] { return std::this_thread::get_id() == owner_; },
        .run_one_event = [this] { run_one(); },
    };
  }

  // Waits for the next job and runs it.
  void run_one() {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [this] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs with the mutex released: a job that posts another would otherwise deadlock on it.
    job();
  }

 private:
  // Taken at construction, so the object must be made on the thread that later runs the jobs.
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> jobs_;
};

// What the page was answered, one entry a message.
struct Answer {
  enum class Kind { text, held, part, null, error };
  Kind kind;
  std::string value;  // the text, part or error message
  HeldTicket ticket;
};

class RecordedReply final : public PageReply {
 public:
  // The replies of a fixture share this vector, so its order is the order in which the page was
  // answered, whichever call an answer belongs to. It must outlive the replies the channel still
  // owns.
  explicit RecordedReply(std::vector<Answer>& answers) : answers_(answers) {}
  void text(const std::string& text) override {
    answers_.push_back({Answer::Kind::text, text, {}});
  }
  void held(const HeldTicket& ticket) override {
    answers_.push_back({Answer::Kind::held, {}, ticket});
  }
  void part(std::string_view part) override {
    answers_.push_back({Answer::Kind::part, std::string(part), {}});
  }
  void null() override { answers_.push_back({Answer::Kind::null, {}, {}}); }
  void error(const char* message) override {
    answers_.push_back({Answer::Kind::error, message, {}});
  }

 private:
  std::vector<Answer>& answers_;
};

std::string call_text(const std::string& command, const Json& args = Json::object()) {
  return Json{{"cmd", command}, {"args", args}}.dump();
}

std::string error_reply(const std::string& text) { return encode_bridge_reply(fail(text)); }

// A channel on the test's thread whose calls go to `on_call`.
struct ChannelFixture {
  explicit ChannelFixture(CallHandler on_call) : channel(std::move(on_call), ui.primitives()) {}

  // The message is given as a function that reads it, so the channel can refuse a page without
  // reading. The text is captured by copy and the reply is handed over, because a call may be
  // answered after this returns.
  void send(const std::string& text, bool local_page = true) {
    channel.receive_call(
        local_page, [text] { return CallMessage{.text = owned_text(text), .parts = std::nullopt}; },
        std::make_unique<RecordedReply>(answers));
  }
  // Ends a call sent in parts: the message has no text and names how many parts came before it.
  void send_parts_count(double parts) {
    channel.receive_call(
        true, [parts] { return CallMessage{.text = std::nullopt, .parts = parts}; },
        std::make_unique<RecordedReply>(answers));
  }
  // Here the reply sits on this stack frame and is lent by reference, so it is good only until
  // receive_call_part returns. A part of nullopt stands for a message that was not text.
  void send_part(const std::optional<std::string>& part) {
    RecordedReply reply(answers);
    channel.receive_call_part(
        true,
        [&part]() -> std::optional<MessageText> {
          if (!part) return std::nullopt;
          return owned_text(*part);
        },
        reply);
  }
  void ask_part(double number, bool local_page = true) {
    RecordedReply reply(answers);
    channel.receive_reply_request(local_page, number, reply);
  }
  // Runs the UI thread until `count` answers have come.
  void run_until_answered(std::size_t count) {
    while (answers.size() < count) ui.run_one();
  }

  // Members are made in this order and destroyed in reverse: ui must exist before channel takes
  // its primitives, and ui and answers must still be there when channel goes.
  TestUiThread ui;
  std::vector<Answer> answers;
  Channel channel;
};

// Answers each call with its command's name, on the calling thread.
CallHandler echo_commands(std::vector<std::string>& dispatched) {
  return [&dispatched](std::string command, const Json&, bool, const Reply& answer) {
    dispatched.push_back(command);
    answer(Json(command));
  };
}

TEST(Channel, CallsAfterALongOneWaitBehindItAndAreDispatchedInTheOrderSent) {
  std::vector<std::string> dispatched;
  ChannelFixture fixture(echo_commands(dispatched));
  // The padding alone is kReadOffThread bytes, so with the command around it the call is long
  // enough to be read off the UI thread.
  fixture.send(call_text("first", {{"rows", std::string(kReadOffThread, 'x')}}));
  fixture.send(call_text("second"));
  // The bad call is not refused at once: its refusal keeps its place, third, and the fourth call
  // still goes through.
  fixture.send("not json");
  fixture.send(call_text("fourth"));
  EXPECT_TRUE(dispatched.empty()) << "the long call is read off the UI thread, the rest wait";
  fixture.run_until_answered(4);
  EXPECT_EQ(dispatched, (std::vector<std::string>{"first", "second", "fourth"}));
  ASSERT_EQ(fixture.answers.size(), 4u);
  EXPECT_EQ(fixture.answers[0].value, R"({"ok":"first"})");
  EXPECT_EQ(fixture.answers[1].value, R"({"ok":"second"})");
  EXPECT_EQ(fixture.answers[2].value, error_reply(R"(invalid request: expected {"cmd", "args"})"));
  EXPECT_EQ(fixture.answers[3].value, R"({"ok":"fourth"})");

  // Once nothing is being read, a short call is dispatched at once.
  fixture.send(call_text("fifth"));
  EXPECT_EQ(dispatched.back(), "fifth");
  EXPECT_EQ(fixture.answers.back().value, R"({"ok":"fifth"})");
}

// A database query goes past the long calls being read, not past a short
// call that waits behind them (it may be one the query must follow).
TEST(Channel, ADatabaseQueryGoesPastALongCallBeingReadButNotPastOneThatWaits) {
  const std::string query = "plugin:sql|select";
  struct Case {
    std::vector<std::string> sent;  // the first is long
    std::vector<std::string> dispatched_at_once;
    std::vector<std::string> dispatched;
  };
  // The select query passes a long call being read, yet a call sent after it still waits for that
  // long call (second row). In the third row "after" is waiting already, so the query queues
  // behind it. The execute command does not pass the long call at all.
  const Case cases[] = {
      {{"long", query}, {query}, {query, "long"}},
      {{"long", query, "after"}, {query}, {query, "long", "after"}},
      {{"long", "after", query}, {}, {"long", "after", query}},
      {{"long", "plugin:sql|execute"}, {}, {"long", "plugin:sql|execute"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> dispatched;
    ChannelFixture fixture(echo_commands(dispatched));
    fixture.send(call_text(c.sent.front(), {{"rows", std::string(kReadOffThread, 'x')}}));
    for (std::size_t i = 1; i < c.sent.size(); ++i) fixture.send(call_text(c.sent[i]));
    EXPECT_EQ(dispatched, c.dispatched_at_once) << c.sent.back();
    fixture.run_until_answered(c.sent.size());
    EXPECT_EQ(dispatched, c.dispatched) << c.sent.back();
    // Nothing waits any more: the next call goes at once.
    fixture.send(call_text("next"));
    EXPECT_EQ(dispatched.back(), "next");
  }
}

TEST(Channel, ACallSentInPartsIsDispatchedWholeOrRefusedAndLetGo) {
  std::vector<Json> args_seen;
  ChannelFixture fixture([&args_seen](std::string, Json args, bool, const Reply& answer) {
    args_seen.push_back(std::move(args));
    answer(Json());
  });
  const std::string text = call_text("plugin:sql|batch", {{"text", "€ü"}});
  // substr counts bytes; the cut at 10 falls before the first letter of more than one byte.
  fixture.send_part(text.substr(0, 10));
  fixture.send_part(text.substr(10));
  fixture.send_parts_count(2);
  fixture.run_until_answered(3);
  EXPECT_EQ(fixture.answers[0].kind, Answer::Kind::null);
  EXPECT_EQ(fixture.answers[1].kind, Answer::Kind::null);
  EXPECT_EQ(fixture.answers[2].value, R"({"ok":null})");
  ASSERT_EQ(args_seen.size(), 1u);
  EXPECT_EQ(args_seen[0], Json({{"text", "€ü"}}));

  // Fewer parts than the call names, and a part that is not text.
  fixture.send_part(text);
  fixture.send_parts_count(2);
  fixture.send_part(text);
  fixture.send_part(std::nullopt);
  fixture.send_parts_count(1);
  // Answers 3 and 5 are the nulls for accepted parts; 4, 6 and 7 are refusals. The count of 2
  // found one part and dropped it, and the message that was not text dropped the part sent after
  // that, so the count of 1 found nothing.
  ASSERT_EQ(fixture.answers.size(), 8u);
  EXPECT_EQ(fixture.answers[4].value,
            error_reply("invalid request: the call's parts did not all arrive"));
  EXPECT_EQ(fixture.answers[6].value, error_reply(kNotTextText));
  EXPECT_EQ(fixture.answers[7].value,
            error_reply("invalid request: the call's parts did not all arrive"))
      << "a refused part lets go of the call's earlier parts";
  EXPECT_EQ(args_seen.size(), 1u);
}

TEST(Channel, ALongReplyIsHeldAndTakenPartByPartWhenItComesFromAnyThread) {
  const std::string answer_text(2 * kReplyInParts, 'a');
  std::jthread worker;
  // The worker thread takes its own copy of answer, since it may run after the handler has
  // returned.
  ChannelFixture fixture([&](std::string, const Json&, bool, const Reply& answer) {
    worker = std::jthread([answer, &answer_text] { answer(Json(answer_text)); });
  });
  fixture.send(call_text("plugin:http|fetch"));
  fixture.run_until_answered(1);
  worker.join();
  ASSERT_EQ(fixture.answers[0].kind, Answer::Kind::held);
  const HeldTicket ticket = fixture.answers[0].ticket;
  const std::string expected = encode_bridge_reply(Json(answer_text));
  std::string taken;
  for (std::size_t part = 0; part < ticket.parts; ++part) {
    fixture.ask_part(static_cast<double>(ticket.number));
    ASSERT_EQ(fixture.answers.back().kind, Answer::Kind::part);
    EXPECT_LE(fixture.answers.back().value.size(), kReplyPart);
    taken += fixture.answers.back().value;
  }
  EXPECT_EQ(taken, expected);
  fixture.ask_part(static_cast<double>(ticket.number));
  EXPECT_EQ(fixture.answers.back().kind, Answer::Kind::error);
  EXPECT_EQ(fixture.answers.back().value, kNoSuchReplyText) << "a reply taken whole is let go";

  // A new page starts with none held.
  fixture.send(call_text("plugin:http|fetch"));
  // One held answer, ticket.parts parts and one error come before it, so the second held answer is
  // number ticket.parts + 3.
  fixture.run_until_answered(ticket.parts + 3);
  worker.join();
  const HeldTicket second = fixture.answers.back().ticket;
  fixture.channel.page_changed();
  fixture.ask_part(static_cast<double>(second.number));
  EXPECT_EQ(fixture.answers.back().value, kNoSuchReplyText);
}

TEST(Channel, AReplyPastTheHeldLimitIsRefusedWithTheLimitsText) {
  // The text alone is at the limit; the {"ok":""} around it adds 9 bytes, so the encoded reply is
  // over it and is reported rounded up, as 161 MB.
  ChannelFixture fixture([](std::string, const Json&, bool, const Reply& answer) {
    answer(Json(std::string(kHeldRepliesLimit, 'a')));
  });
  fixture.send(call_text("plugin:http|fetch"));
  ASSERT_EQ(fixture.answers.size(), 1u);
  EXPECT_EQ(fixture.answers[0].kind, Answer::Kind::text);
  EXPECT_EQ(fixture.answers[0].value,
            error_reply("This answer is too large for the till to hand over (161 MB; at most "
                        "160 MB at once)."));
}

TEST(Channel, ClosingRefusesNewCallsAndTakesEveryReplyStillOwed) {
  std::vector<Reply> waiting;
  std::vector<std::string> dispatched;
  ChannelFixture fixture([&](std::string command, const Json&, bool, const Reply& answer) {
    dispatched.push_back(command);
    waiting.push_back(answer);
  });
  // The handler stores this answer without using it, so the call is still owed a reply when the
  // window closes; the long call after it is still being read.
  fixture.send(call_text("plugin:sql|execute"));
  fixture.send(call_text("long", {{"rows", std::string(kReadOffThread, 'x')}}));
  fixture.send_part("{");
  // Declared after fixture, so it is destroyed, and thereby joined, while the fixture its answer
  // may reach still exists.
  std::jthread worker;
  bool stopped = false;
  fixture.channel.close([&] {
    stopped = true;
    // The service answers what it was asked for as it finishes, from its own thread.
    worker = std::jthread([answer = waiting.at(0)] { answer(Json(1)); });
  });
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(fixture.channel.closing());
  EXPECT_EQ(dispatched, std::vector<std::string>{"plugin:sql|execute"})
      << "a call read while the window closed is not dispatched";
  const std::string closing = error_reply(kClosingText);
  // The test does not run the queue here, so close itself must have settled the owed replies
  // before returning. The first call gets the closing text even though its service answers 1.
  ASSERT_EQ(fixture.answers.size(), 3u);
  EXPECT_EQ(fixture.answers[0].kind, Answer::Kind::null) << "the part came before the close";
  EXPECT_EQ(fixture.answers[1].value, closing);
  EXPECT_EQ(fixture.answers[2].value, closing);

  fixture.send(call_text("later"));
  fixture.send_part("}");
  EXPECT_EQ(dispatched.size(), 1u);
  ASSERT_EQ(fixture.answers.size(), 5u);
  EXPECT_EQ(fixture.answers[3].value, closing);
  EXPECT_EQ(fixture.answers[4].value, closing);
}

TEST(Channel, APageTheShellDidNotServeReachesNothing) {
  bool dispatched = false;
  ChannelFixture fixture([&](std::string, const Json&, bool, const Reply& answer) {
    dispatched = true;
    answer(Json());
  });
  bool read = false;
  fixture.channel.receive_call(
      false,
      [&read] {
        read = true;
        return CallMessage{};
      },
      std::make_unique<RecordedReply>(fixture.answers));
  fixture.ask_part(1, false);
  RecordedReply reply(fixture.answers);
  fixture.channel.receive_call_part(
      false,
      [&read]() -> std::optional<MessageText> {
        read = true;
        return std::nullopt;
      },
      reply);
  EXPECT_FALSE(dispatched);
  EXPECT_FALSE(read) << "a foreign page's message is not even read";
  ASSERT_EQ(fixture.answers.size(), 3u);
  // The refused call gets an encoded reply, the other two messages a plain error.
  EXPECT_EQ(fixture.answers[0].value, error_reply(kForeignPageText));
  EXPECT_EQ(fixture.answers[1].kind, Answer::Kind::error);
  EXPECT_EQ(fixture.answers[1].value, kForeignPageText);
  EXPECT_EQ(fixture.answers[2].kind, Answer::Kind::error);
  EXPECT_EQ(fixture.answers[2].value, kForeignPageText);
}

}  // namespace
}  // namespace qpos::bridge
