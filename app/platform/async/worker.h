#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

// Background work on plain data. runInWorker(fn, data) runs fn(data) on the global thread
// pool and completes on the awaiting thread with fn's result, or raises there what fn
// raised. The worker gets only `data`, moved in: value types (bytes, texts, lists and
// structs of them), never a QObject, a box, settings or the message catalogue; `fn`
// captures nothing that the UI thread may change meanwhile.
template <typename Fn, typename Data>
auto runInWorker(Fn fn, Data data) -> QCoro::Task<std::invoke_result_t<Fn, Data>>
{
    static_assert(!std::is_pointer_v<Data>, "a worker gets plain data, never a pointer");
    using Result = std::invoke_result_t<Fn, Data>;
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
        std::exception_ptr error;
    };
    // The worker fills the outcome and the future only says "finished": no copy of the result,
    // and the error keeps its own type instead of Qt's wrapper for foreign exceptions.
    auto outcome = std::make_shared<Outcome>();
    QFuture<void> finished = QtConcurrent::run([outcome, fn = std::move(fn), data = std::move(data)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                fn(std::move(data));
                outcome->value.emplace(true);
            } else {
                outcome->value.emplace(fn(std::move(data)));
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
    });
    co_await finished;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome->value);
}

// The one rule for decoding answers and files: a body of 51,200 bytes or more (or, for
// text, UTF-16 units) is decoded in a worker so the UI never stalls on a large list; a
// smaller one is decoded at once on the calling thread, where a thread hop would cost more
// than the work.
inline constexpr qsizetype kWorkerDecodeThreshold = 51'200;

constexpr bool decodesInWorker(qsizetype bodySize) { return bodySize >= kWorkerDecodeThreshold; }

// Decodes `body` with `decode` where the rule above says; decode's errors reach the caller
// either way.
template <typename Body, typename Decode>
auto decodeBody(Body body, Decode decode) -> QCoro::Task<std::invoke_result_t<Decode, Body>>
{
    if (!decodesInWorker(body.size()))
        co_return decode(std::move(body));
    co_return co_await runInWorker(std::move(decode), std::move(body));
}
