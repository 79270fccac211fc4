/*
 * Builds the web view of one unit from its link: name and up state always, and mode and confirmed
 * levels only while the link is up.
 */
#include "web/unitview.h"

#include "room/unitlink.h"

webmsg::UnitView unitView(const UnitLink &link)
{
    webmsg::UnitView view;
    view.name = link.unit().name.toStdString();
    view.up = link.isUp();
    if (!view.up)
        return view;
    view.mode = link.mode();
    for (int index = 0; index < static_cast<int>(view.levels.size()); ++index)
        view.levels[index] = link.confirmed().level(index);
    return view;
}
