#pragma once

#include "catalogue/channel_state.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

// The series of one published list grouped by folded name (the title cleaned of playlist
// decorations, Turkish-lower-cased and accent-folded), so that a history episode finds its
// series by its group or its own name. Series of one name keep their catalogue order.
class SeriesNameIndex {
public:
    static std::shared_ptr<const SeriesNameIndex> build(SeriesList series);

    // The comparison form of a name (SmartNameMatcher::foldedTitle).
    static QString keyOf(QStringView name);

    // Whether the index was built from exactly this list (by identity).
    bool covers(const SeriesList &series) const { return m_series == series; }
    // The series of a folded name; an empty list for none.
    const std::vector<const TVSeries *> &find(const QString &folded) const;
    qsizetype nameCount() const { return m_byName.size(); }

private:
    SeriesList m_series; // keeps the pointed-at series alive
    QHash<QString, std::vector<const TVSeries *>> m_byName;
};
