/*
 * Only the QObject base is set up; every choice operation is abstract.
 */
#include "repo/SourceChoices.h"

SourceChoices::SourceChoices(QObject *parent)
    : QObject(parent)
{
}
