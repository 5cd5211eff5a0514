/*
 * Each question is a shared one-shot signal plus a yes flag; ask waits on it, and answer or the
 * destructor completes it.
 */
#include "platform/async/pending_answer.h"

#include "platform/async/one_shot.h"

struct PendingAnswer::Question {
    OneShot done;
    bool yes = false;
};

PendingAnswer::PendingAnswer() = default;

PendingAnswer::~PendingAnswer()
{
    // yes is still false here, so the waiting ask returns no.
    if (m_open)
        m_open->done.complete();
}

QCoro::Task<bool> PendingAnswer::ask()
{
    answer(false);
    const std::shared_ptr<Question> question = std::make_shared<Question>();
    m_open = question;
    const bool completed = co_await question->done.wait();
    co_return completed && question->yes;
}

void PendingAnswer::answer(bool yes)
{
    // Detached first, because complete() resumes the asker before it returns and the asker may ask
    // again.
    const std::shared_ptr<Question> question = std::exchange(m_open, nullptr);
    if (!question)
        return;
    question->yes = yes;
    question->done.complete();
}

bool PendingAnswer::isOpen() const { return m_open != nullptr; }
