#pragma once

#include <QString>

// Which package names the engine hands to the worker. Only Debian package
// names pass: lower-case letters, digits and "+-.", starting with a letter
// or digit, optionally ":arch". apt reads a last "-" as "remove" and a last
// "+" as "install" of the name without it ("install python3-" removes
// python3), so such a name passes only when a package of exactly that name
// is known: in the catalogue or to dpkg. Patterns, globs, versions
// ("name=1.0"), releases ("name/bookworm") and upper case never pass.
class PackageNameRule
{
public:
    // The syntax alone.
    static bool isDebianName(const QString &name);
    // Whether apt could read the name's last character as a modifier.
    static bool endsInModifier(const QString &name);
    // The syntax and, for a name ending in a modifier, an exact package.
    static bool isAccepted(const QString &name);

private:
    static bool isKnownExactly(const QString &name);
};
