/*
 * Runs a channel-list task to its end apart from the object that carries it. The constructor
 * detaches a coroutine that stores a list or an error text in a shared state, and result() waits
 * on that state, then returns the list or throws the text. Both coroutines hold the state by
 * shared pointer, so it outlives the object.
 */
#include "playback/pending_channel_list.h"

#include "platform/async/async.h"
#include "platform/async/one_shot.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

struct PendingChannelList::State {
    OneShot done;
    Result list;
    std::optional<QString> failure;
};

namespace {
QCoro::Task<void> runPendingList(std::shared_ptr<PendingChannelList::State> state,
                                 QCoro::Task<PendingChannelList::Result> work)
{
    try {
        state->list = co_await std::move(work);
    } catch (const std::exception &error) {
        state->failure = QString::fromUtf8(error.what());
    } catch (...) {
        state->failure = u"unknown error"_s;
    }
    // Last, once the list or the failure is stored: a waiter reads both as soon as it wakes.
    state->done.complete();
}

QCoro::Task<PendingChannelList::Result> awaitPendingList(std::shared_ptr<PendingChannelList::State> state)
{
    co_await state->done.wait();
    if (state->failure)
        throw std::runtime_error(state->failure->toStdString());
    co_return state->list;
}
} // namespace

PendingChannelList::PendingChannelList(QCoro::Task<Result> work, QObject *parent)
    : QObject(parent), d(std::make_shared<State>())
{
    startDetached(runPendingList(d, std::move(work)), u"PendingChannelList: "_s);
}

PendingChannelList::~PendingChannelList() = default;

QCoro::Task<PendingChannelList::Result> PendingChannelList::result() const
{
    return awaitPendingList(d);
}
