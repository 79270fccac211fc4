#pragma once

#include "ctl/ctlcommandline.h"

#include <QString>
#include <QStringList>

#include <optional>

// The switches of `scene` as given, before they are checked.
struct SceneSwitches
{
    QString show;
    QStringList units;
    std::optional<QString> fade;
    bool clear = false;
};

// Reads `scene SUBCOMMAND [ARGS]` into options.scene; what is wrong, or nothing.
QString parseSceneArguments(const QStringList &positional, const SceneSwitches &switches, CtlOptions &options);
