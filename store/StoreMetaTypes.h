#pragma once

// Registers the store records with the meta-type system under their own
// names, so they can travel inside variants and queued signals.
class StoreMetaTypes final
{
public:
    static void registerAll();
};
