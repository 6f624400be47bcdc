/*
 * Turns a page's badge call into a badge on the desktop. The argument is read and checked first,
 * then offered to a coalescer whose callbacks wait and deliver through the backend. The page is
 * answered as soon as its argument proves good, so the answer does not tell whether the desktop
 * showed the badge.
 */
#include "core/badge.h"

#include <cmath>
#include <string>
#include <utility>

#include "shell/args.h"

namespace nuve::shell {

Result<AppBadge> read_badge(const nlohmann::json& args) {
  constexpr std::string_view kExpected =
      "a whole number from 0 to 9007199254740991, or null";
  if (!args.is_object())
    return wrong_argument(kSetBadgeCommand, "count", kExpected, args);
  const nlohmann::json* count = member_of(args, "count");
  if (count == nullptr || count->is_null())
    return AppBadge{AppBadge::Kind::kFlag, 0};
  std::optional<uint64_t> number;
  // is_number_integer() is also true of unsigned values, so the unsigned test comes first. A
  // negative number leaves `number` empty and is refused below.
  if (count->is_number_unsigned()) {
    number = count->get<uint64_t>();
  } else if (count->is_number_integer()) {
    if (count->get<int64_t>() >= 0) number = count->get<int64_t>();
  } else if (count->is_number_float()) {
    // 3.0 is 3; JSON writers may send whole numbers so.
    const double value = count->get<double>();
    // The range is tested before the cast, since converting a double that uint64_t cannot hold is
    // undefined. 2.5 fails the floor test and leaves `number` empty.
    if (std::isfinite(value) && value >= 0 && value == std::floor(value) &&
        value <= static_cast<double>(kMaxBadgeCount))
      number = static_cast<uint64_t>(value);
  }
  if (!count->is_number())
    return wrong_argument(kSetBadgeCommand, "count", kExpected, *count);
  if (!number || *number > kMaxBadgeCount)
    return Error{std::string("command ") + kSetBadgeCommand +
                 ": argument \"count\" must be " + std::string(kExpected) +
                 ", not " + count->dump()};
  if (*number == 0) return AppBadge{};
  return AppBadge{AppBadge::Kind::kCount, *number};
}

Badges::Badges(Backend& backend)
    : coalescer_(Coalescer<AppBadge>::create(
          kBadgeInterval,
          [&backend](std::chrono::milliseconds delay,
                     std::function<void()> task) {
            (void)backend.post_to_ui_after(delay, std::move(task));
          },
          [&backend](const AppBadge& badge) {
            // The badge only adjusts the view: a desktop without the
            // launcher's bus is no error of the page's.
            (void)backend.set_badge(badge);
          })) {}

bool Badges::handle(Call& call) {
  if (call.name != kSetBadgeCommand) return false;
  Result<AppBadge> badge = read_badge(call.args);
  if (!badge) {
    call.reply.reject(badge.error().message);
    return true;
  }
  coalescer_->offer(badge.value());
  call.reply.resolve(nullptr);
  return true;
}

}  // namespace nuve::shell
