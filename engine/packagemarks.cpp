// The marks kept across a collection anew, by what their rows show.
#include "engine/packagemarks.h"

namespace Package
{

QString Marks::fingerprint(const Entry& head)
{
    // The separators are characters no name, version, architecture or
    // repository holds.
    QString text = QString::number(head.kind) + QLatin1Char('\x1f') + head.name;
    for (const Entry* entry = &head; entry; entry = entry->next) {
        text += QLatin1Char('\x1e') + entry->verRel + QLatin1Char('\x1f') + entry->arch
                + QLatin1Char('\x1f') + entry->repo + QLatin1Char('\x1f')
                + QString::number(entry->state);
    }
    return text;
}

void Marks::note(EntryList::const_iterator begin, EntryList::const_iterator end)
{
    for (auto it = begin; it != end; ++it) {
        if ((*it)->action != NoAction)
            marks.insert(fingerprint(**it), (*it)->action);
    }
}

int Marks::restore(EntryList::const_iterator begin, EntryList::const_iterator end) const
{
    int restored = 0;
    if (marks.isEmpty())
        return restored;
    for (auto it = begin; it != end; ++it) {
        const auto found = marks.constFind(fingerprint(**it));
        if (found != marks.constEnd()) {
            (*it)->action = found.value();
            ++restored;
        }
    }
    return restored;
}

}
