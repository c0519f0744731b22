// Package::Marks: the marks of the package table kept across a collection
// anew, after an apply that rpm did in part. A mark goes back to the row
// that shows the same thing as the one it was made on: the same kind and
// name, and the same versions, architectures, repositories and states all
// along its chain. A package whose installed versions changed loses its
// mark, since what the mark meant may no longer be what the row offers.
#pragma once

#include <QHash>
#include <QString>

#include "engine/package.h"

namespace Package
{

class Marks
{
public:
    Marks() = default;

    // Notes the marks of the rows in [begin, end).
    void note(EntryList::const_iterator begin, EntryList::const_iterator end);
    // Puts the noted marks on the rows in [begin, end) that show what the
    // marked ones showed; the number of marks put back.
    int restore(EntryList::const_iterator begin, EntryList::const_iterator end) const;

private:
    Q_DISABLE_COPY_MOVE(Marks)

    static QString fingerprint(const Entry& head);

    QHash<QString, Action> marks;
};

}
