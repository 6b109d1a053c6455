#pragma once
// The window's call protocol, whichever engine carries it. A call comes as
// one message, or in parts followed by a message that says how many; a long
// one is read off the UI thread, and the calls after it wait behind it, so
// calls are dispatched in the order the page sent them. A long reply is held
// for the page to take part by part. Once the window closes, every further
// call is refused and the window waits for each reply it still owes. The
// engine gives only its primitives: each message as it arrives, a way to
// answer it, and the UI thread (`UiThread`).
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/call.hpp"
#include "bridge/call_parts.hpp"
#include "bridge/held_replies.hpp"
#include "common/worker.hpp"

namespace qpos::bridge {

// Messages at least this long are read off the UI thread: a catalogue
// refresh sends megabytes of statements, and the window must keep drawing.
inline constexpr std::size_t kReadOffThread = 64 * 1024;

// The answer to calls that reach the window once it has begun to close.
inline constexpr const char* kClosingText = "The till is closing.";
// And to calls from a page the shell did not serve.
inline constexpr const char* kForeignPageText =
    "Calls are accepted only from the application's own pages";
// And to a message that is not text where text is expected.
inline constexpr const char* kNotTextText = "invalid request: expected a JSON text";
// And to a request for a part of a reply that is not held.
inline constexpr const char* kNoSuchReplyText = "No such reply is waiting";

// What a message to the call handler holds: a call's text, or the number of
// parts of a call sent just before it; neither is refused.
struct CallMessage {
  std::optional<MessageText> text;
  std::optional<double> parts;
};

// The engine's answer to one message. Only the UI thread calls it, and at
// most one of its methods, once.
class PageReply {
 public:
  PageReply() = default;
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  virtual ~PageReply() = default;

  // A string: a reply's JSON text.
  virtual void text(const std::string& text) = 0;
  // {reply, parts}: the number under which a long reply is held and how
  // many parts the page is to take.
  virtual void held(const HeldTicket& ticket) = 0;
  // A string: one part of a held reply.
  virtual void part(std::string_view part) = 0;
  // null: a part of a call was taken.
  virtual void null() = 0;
  // Rejects the message with `message`.
  virtual void error(const char* message) = 0;
};

// The engine's UI thread.
struct UiThread {
  // Runs `job` on the UI thread's next turn, whichever thread asks; never
  // at once on the asking thread.
  std::function<void(std::function<void()> job)> post;
  // Whether the caller is on the UI thread.
  std::function<bool()> is_current;
  // Waits for the UI thread's next event and handles it (on the UI thread).
  std::function<void()> run_one_event;
};

// One window's channel; used from the UI thread, except that the replies
// it hands the call handler may be called from any thread.
class Channel {
 public:
  Channel(CallHandler on_call, UiThread ui);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // A message to the call handler from a page that is or is not the
  // application's own. `read` reads it, only when the call goes on.
  void receive_call(bool local_page, const std::function<CallMessage()>& read,
                    std::unique_ptr<PageReply> reply);

  // The next part of a long call: answered null once gathered, else the
  // reply that refuses the call (the page then sends no more of it). `read`
  // reads the part, nothing when the message is not text.
  void receive_call_part(bool local_page, const std::function<std::optional<MessageText>()>& read,
                         PageReply& reply);

  // The next part of held reply `number`; the last part lets go of it.
  void receive_reply_request(bool local_page, double number, PageReply& reply);

  // A new page starts with no replies waiting and no call half sent.
  void page_changed();

  // From here on every call is refused; `stop_work` asks whatever works
  // for the page to finish, and every reply still owed is taken before
  // this returns. On the UI thread.
  void close(const std::function<void()>& stop_work);

  bool closing() const { return closing_; }
  // What is held for the page: the replies it is taking and the call it is
  // sending in parts.
  std::size_t held_bytes() const { return held_.bytes() + incoming_.bytes(); }

 private:
  struct Target;
  struct Pending;
  struct ParsedCall;

  Reply reply_to(std::unique_ptr<PageReply> reply);
  void deliver(Pending& pending);
  void read_off_thread(GatheredCall call, const Reply& answer);
  void queue_behind(std::shared_ptr<ParsedCall> call, bool read_here);
  void dispatch_in_turn(std::shared_ptr<ParsedCall> call, bool read_here);
  template <class Owned>
  void free_off_thread(Owned owned);

  CallHandler on_call_;
  UiThread ui_;
  // Messages handed to `background_` and not yet dispatched. While any is,
  // later messages queue behind it, but for a database query when nothing
  // but long calls being read is ahead of it.
  std::size_t parsing_ = 0;
  // Of those, the short calls read here that wait their turn.
  std::size_t waiting_ = 0;
  // Calls taken whose reply has not yet reached the page. The window does
  // not go while any is owed: a reply that came later would find it gone.
  std::size_t owed_ = 0;
  bool closing_ = false;
  // Long replies the page is taking; a page that goes away leaves its own,
  // which go with it.
  HeldReplies held_;
  // The long call the page is sending in parts: turning a message of
  // megabytes into text holds the UI thread for tens of milliseconds, a
  // part of it for about one. The parts are kept as they came and joined on
  // the background thread.
  CallParts incoming_;
  // Reads long messages and frees long replies off the UI thread.
  Worker background_;  // last: finishes its jobs before the channel goes
};

}  // namespace qpos::bridge
