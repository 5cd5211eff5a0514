#pragma once

#include "platform/value_list_model.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

// Types of the core library and of Qt Core that the views read through properties, made
// known to QML and its tooling as anonymous types of the Tivalo module: the list model
// behind every value list and the Qt model classes it derives from.
struct ValueListModelBaseForeign
{
    Q_GADGET
    QML_FOREIGN(ValueListModelBase)
    QML_ANONYMOUS
};

struct QAbstractListModelForeign
{
    Q_GADGET
    QML_FOREIGN(QAbstractListModel)
    QML_ANONYMOUS
};

struct QAbstractItemModelForeign
{
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};
