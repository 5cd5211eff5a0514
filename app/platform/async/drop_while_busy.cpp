#include "platform/async/drop_while_busy.h"

namespace {
struct BusyMark {
    std::shared_ptr<bool> busy;
    explicit BusyMark(std::shared_ptr<bool> flag) : busy(std::move(flag)) { *busy = true; }
    ~BusyMark() { *busy = false; }
    BusyMark(const BusyMark &) = delete;
    BusyMark &operator=(const BusyMark &) = delete;
};
} // namespace

DropWhileBusy::DropWhileBusy() : m_busy(std::make_shared<bool>(false)) {}
DropWhileBusy::~DropWhileBusy() = default;

bool DropWhileBusy::isBusy() const { return *m_busy; }

QCoro::Task<bool> DropWhileBusy::run(std::function<QCoro::Task<void>()> work)
{
    // The flag is shared with the frame, so a run may outlive this object.
    std::shared_ptr<bool> busy = m_busy;
    if (*busy)
        co_return false;
    const BusyMark mark(std::move(busy));
    co_await work();
    co_return true;
}
