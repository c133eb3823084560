#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QStringList>

#include <exception>

// True when a save was refused because the record changed, or went, since the writer read it: the server's
// procedures answer SQLSTATE 40001 with the Arabic text to show ("… منذ فتحه، أعد التحميل"). The page then says so
// and offers to read the record again; nothing was stored.
SEFTA_APP_EXPORT bool seftaStaleWrite(const std::exception_ptr &error);

// What the save of a record read earlier sends its procedure: the keys of the edited values that differ from the
// record as read (a key the record did not hold reads as null) and, for each of them, the value read. The
// procedure refuses the save (seftaStaleWrite) when one of those keys changed since the read, writes nothing for a
// key that already holds the value sent, and never touches the keys left out.
struct SEFTA_APP_EXPORT SeftaReadCopyChanges
{
    QJsonObject changes;
    QJsonObject read;

    bool isEmpty() const { return changes.isEmpty(); }
    static SeftaReadCopyChanges between(const QJsonObject &read, const QJsonObject &edited);
};

// What the save of a list read earlier sends its procedure: the entries of the edited list that the list read did not
// hold (in the edited list's order) and the entries read that the edited list no longer holds. The server applies
// them to the list as stored, so an entry another person added or removed meanwhile keeps that change; adding an
// entry the stored list holds, or removing one it does not, writes nothing.
struct SEFTA_APP_EXPORT SeftaListChanges
{
    QStringList add;
    QStringList remove;

    bool isEmpty() const { return add.isEmpty() && remove.isEmpty(); }
    static SeftaListChanges between(const QStringList &read, const QStringList &edited);
    // The edited list again on a list read anew: the entries of `stored` this change does not remove, then its additions.
    QStringList appliedTo(const QStringList &stored) const;
};
