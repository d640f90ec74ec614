#pragma once

// The introspection document that the service returns for Introspect on any
// object path.
const char *introspectionDocument();
