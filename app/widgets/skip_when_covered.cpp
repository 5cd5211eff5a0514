#include "widgets/skip_when_covered.h"

void SkipWhenCovered::setCovered(bool covered)
{
    if (m_covered == covered)
        return;
    m_covered = covered;
    emit coveredChanged();
    // Coming back on top rebuilds from the current source; being covered changes nothing.
    if (!covered && m_built)
        publish();
}

void SkipWhenCovered::setSource(const QVariant &source)
{
    m_source = source;
    emit sourceChanged();
    publish();
}

void SkipWhenCovered::publish()
{
    // Nothing built yet: build even under a cover, so the page has its part when shown.
    if (m_covered && m_built)
        return;
    m_built = true;
    m_value = m_source;
    emit valueChanged();
}
