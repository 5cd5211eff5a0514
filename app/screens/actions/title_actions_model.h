#pragma once

#include "screens/actions/item_actions_model.h"

// The action sheet of a title card of the movies and series tabs: rename the title, or put
// it into a custom group (a new one is created as a "movie" or "series" group). It shares
// the item action sheet's rows, dialogs and writes; favourites and recordings are not
// offered here.
class TitleActionsModel : public ItemActionsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the title actions come from the movies or series tab")

public:
    using ItemActionsModel::ItemActionsModel;

protected:
    bool offers(const QString &action) const override { return action == u"rename" || action == u"group"; }
};
