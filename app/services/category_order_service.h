#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// Orders category entries by a saved list of category names.
class CategoryOrderService {
public:
    // Entries whose names the saved order lists come first, in the saved order; the others
    // follow in their input order. Saved names without an entry are skipped; an absent or
    // empty order gives the entries unchanged. `Entry` has a `name` member.
    template <typename Entry>
    static std::vector<Entry> applyOrder(std::vector<Entry> entries, const QStringList &savedOrder)
    {
        if (savedOrder.isEmpty())
            return entries;
        QHash<QString, qsizetype> index;
        index.reserve(qsizetype(entries.size()));
        for (qsizetype i = 0; i < qsizetype(entries.size()); ++i)
            index.insert(entries[size_t(i)].name, i);
        std::vector<Entry> result;
        result.reserve(entries.size());
        std::vector<bool> taken(entries.size(), false);
        for (const QString &name : savedOrder) {
            const auto it = index.constFind(name);
            if (it == index.constEnd() || taken[size_t(it.value())])
                continue;
            taken[size_t(it.value())] = true;
            result.push_back(std::move(entries[size_t(it.value())]));
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!taken[i])
                result.push_back(std::move(entries[i]));
        }
        return result;
    }
};
