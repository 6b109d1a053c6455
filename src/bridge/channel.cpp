#include "bridge/channel.hpp"

#include <cstdint>
#include <utility>

#include "bridge/command.hpp"
#include "bridge/message.hpp"

namespace qpos::bridge {

namespace {

constexpr std::string_view kRequestShape = R"({"cmd", "args"})";

using ReadRequest = Result<BridgeRequest, RequestRefusal>;

// Hands one read call to the call handler, on the UI thread.
void dispatch(const CallHandler& on_call, ReadRequest request, const Reply& answer) {
  if (!request) {
    answer(refusal_error(request.error(), kRequestShape));
    return;
  }
  // Moved, not copied: a catalogue refresh sends megabytes of arguments.
  on_call(std::move(request->command), std::move(request->args), true, answer);
}

}  // namespace

// A call read, on its way to the call handler in its turn.
struct Channel::ParsedCall {
  ReadRequest request;
  Reply answer;
};

// Where a call's one reply goes.
struct Channel::Target {
  std::unique_ptr<PageReply> reply;
};

// A reply on its way to the page, on the UI thread.
struct Channel::Pending {
  std::unique_ptr<PageReply> reply;
  std::string text;
};

Channel::Channel(CallHandler on_call, UiThread ui)
    : on_call_(std::move(on_call)), ui_(std::move(ui)) {}

// Hands megabytes back to the system off the UI thread: it takes milliseconds.
template <class Owned>
void Channel::free_off_thread(Owned owned) {
  auto shared = std::make_shared<Owned>(std::move(owned));
  background_.post([shared]() mutable { shared.reset(); });
}

// Answers the page, on the UI thread: a string, or for a long reply the
// ticket under which it is held. Once the window is closing, every call is
// answered as refused: its page is going, and so are the held replies.
void Channel::deliver(Pending& pending) {
  --owed_;
  if (closing_) pending.text = encode_bridge_reply(fail(kClosingText));
  if (pending.text.size() < kReplyInParts) {
    pending.reply->text(pending.text);
    return;
  }
  auto ticket = held_.hold(pending.text);
  if (!ticket) {
    // Refused as any call is, so the page's invoke rejects with the text.
    free_off_thread(std::move(pending.text));
    pending.reply->text(encode_bridge_reply(std::move(ticket).error()));
    return;
  }
  pending.reply->held(*ticket);
}

// Replies go back on the UI thread whichever thread finished the work.
Reply Channel::reply_to(std::unique_ptr<PageReply> reply) {
  auto target = std::make_shared<Target>(Target{std::move(reply)});
  return [this, target](const Result<Json>& result) {
    std::string text = encode_bridge_reply(result);
    // Most calls (the shell's own commands) answer on the UI thread before
    // their message is handled: no hop through the main loop for them.
    const bool on_ui_thread = ui_.is_current();
    if (on_ui_thread && text.size() < kReplyInParts && !closing_) {
      --owed_;
      target->reply->text(text);
      return;
    }
    auto pending = std::make_shared<Pending>(Pending{std::move(target->reply), std::move(text)});
    if (on_ui_thread) {
      deliver(*pending);
    } else {
      ui_.post([this, pending] { deliver(*pending); });
    }
  };
}

// Reads a long call on the background thread, its parts joined there; the
// calls after it queue behind it until it is dispatched.
void Channel::read_off_thread(GatheredCall call, const Reply& answer) {
  ++parsing_;
  background_.post([this, call = std::move(call), answer]() mutable {
    ReadRequest request = call.parts.size() == 1 ? read_bridge_request(call.parts.front().view())
                                                 : read_bridge_request(call.joined());
    call = GatheredCall{};
    dispatch_in_turn(std::make_shared<ParsedCall>(ParsedCall{std::move(request), answer}), false);
  });
}

// A short call read here waits behind the background thread's work, so it
// is dispatched in the order sent.
void Channel::queue_behind(std::shared_ptr<ParsedCall> call, bool read_here) {
  ++parsing_;
  ++waiting_;
  background_.post([this, call = std::move(call), read_here]() mutable {
    dispatch_in_turn(std::move(call), read_here);
  });
}

// From the background thread: dispatches the call on the UI thread.
void Channel::dispatch_in_turn(std::shared_ptr<ParsedCall> call, bool read_here) {
  ui_.post([this, call = std::move(call), read_here] {
    --parsing_;
    if (read_here) --waiting_;
    if (closing_) {
      call->answer(fail(kClosingText));
      return;
    }
    dispatch(on_call_, std::move(call->request), call->answer);
  });
}

void Channel::receive_call(bool local_page, const std::function<CallMessage()>& read,
                           std::unique_ptr<PageReply> reply) {
  ++owed_;
  const Reply answer = reply_to(std::move(reply));
  if (closing_) {
    answer(fail(kClosingText));
    return;
  }
  if (!local_page) {
    // A page the shell did not serve reaches neither commands nor services.
    answer(fail(kForeignPageText));
    return;
  }
  CallMessage message = read();
  if (message.parts) {
    // A long call whose parts came before it: the number says how many.
    const double count = *message.parts;
    auto whole = incoming_.take(count >= 1 ? static_cast<std::size_t>(count) : 0);
    if (!whole) {
      answer(std::move(whole).error());
      return;
    }
    read_off_thread(std::move(*whole), answer);
    return;
  }
  if (!message.text) {
    answer(fail(kNotTextText));
    return;
  }
  if (message.text->size >= kReadOffThread) {
    GatheredCall whole;
    whole.bytes = message.text->size;
    whole.parts.push_back(std::move(*message.text));
    read_off_thread(std::move(whole), answer);
    return;
  }
  ReadRequest request = read_bridge_request(message.text->view());
  // A database query goes past long calls still being read (a catalogue's
  // batch takes a while), not past a short call that waits: that one may be
  // one it must follow, such as the database's load.
  if (parsing_ == 0 || (waiting_ == 0 && request && reads_the_last_commit(request->command))) {
    dispatch(on_call_, std::move(request), answer);
    return;
  }
  queue_behind(std::make_shared<ParsedCall>(ParsedCall{std::move(request), answer}), true);
}

void Channel::receive_call_part(bool local_page,
                                const std::function<std::optional<MessageText>()>& read,
                                PageReply& reply) {
  if (!local_page) {
    reply.error(kForeignPageText);
    return;
  }
  Result<void> added = fail(kClosingText);
  if (!closing_) {
    std::optional<MessageText> part = read();
    added = part ? incoming_.add(std::move(*part)) : fail(kNotTextText);
  }
  if (!added) {
    free_off_thread(incoming_.clear());
    reply.text(encode_bridge_reply(std::move(added).error()));
    return;
  }
  reply.null();
}

void Channel::receive_reply_request(bool local_page, double number, PageReply& reply) {
  if (!local_page) {
    reply.error(kForeignPageText);
    return;
  }
  const auto key = number >= 1 ? static_cast<std::uint64_t>(number) : 0;
  const auto part = held_.next_part(key);
  if (!part) {
    reply.error(kNoSuchReplyText);
    return;
  }
  // The page's string is made before the last part lets go of the text.
  reply.part(*part);
  if (auto finished = held_.part_taken(key)) free_off_thread(std::move(*finished));
}

void Channel::page_changed() {
  held_.clear();
  free_off_thread(incoming_.clear());
}

// The window goes only once no reply can reach it: from here on calls are
// refused, whatever works for the page is asked to finish (what waits on
// the network is cancelled, what started completes: a batch is committed
// whole), and every reply still owed is taken here, on the UI thread.
void Channel::close(const std::function<void()>& stop_work) {
  closing_ = true;
  stop_work();
  while (owed_ > 0) ui_.run_one_event();
}

}  // namespace qpos::bridge
