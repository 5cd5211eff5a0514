#include "platform/async/guard.h"

Guard::Source::Source(QObject *owner)
    : m_owner(owner), m_hasOwner(owner != nullptr), m_generation(std::make_shared<quint64>(1))
{
}

// A Source that goes away (with its owner, or a session object) leaves every Guard stale.
Guard::Source::~Source() { invalidate(); }

Guard Guard::Source::guard() const
{
    Guard g;
    g.m_owner = m_owner;
    g.m_hasOwner = m_hasOwner;
    g.m_current = m_generation;
    g.m_generation = *m_generation;
    return g;
}

void Guard::Source::invalidate() { ++*m_generation; }

bool Guard::isValid() const
{
    if (!m_current || *m_current != m_generation)
        return false;
    return !m_hasOwner || !m_owner.isNull();
}
