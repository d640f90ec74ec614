#pragma once

#include <QString>

// What the main window's task list asks of the package task engine, one
// package at a time. The engine finds the versions in the records the
// program keeps, and reports back through its own task records.
class PackageTaskRequests
{
public:
    virtual ~PackageTaskRequests() = default;

    virtual void requestInstall(const QString &packageName) = 0;
    virtual void requestUpgrade(const QString &packageName) = 0;
    virtual void requestRemoval(const QString &packageName) = 0;
    virtual void requestCancel(const QString &packageName) = 0;
};
