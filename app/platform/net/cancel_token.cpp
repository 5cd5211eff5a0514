/*
 * Sets the flag before emitting, so slots already see isCancelled() true.
 */
#include "platform/net/cancel_token.h"

CancelToken::CancelToken(QObject *parent) : QObject(parent) {}

void CancelToken::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    emit cancelled();
}
