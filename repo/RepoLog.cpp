/*
 * Defines the logging category repoLog, named "swc.repo", for the repo classes.
 */
#include "repo/RepoLog.h"

Q_LOGGING_CATEGORY(repoLog, "swc.repo")
