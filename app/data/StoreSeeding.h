#pragma once

// What a new store starts with: the default account, the transfer category and the default
// category tree, each made in its own save.
//
// A first start marks the store unseeded in the settings before the store is made and unmarks it
// once every piece is saved. A start that finds the mark (a kill came between the store's
// creation and the end of its seeding) makes the pieces that are missing, so the store never
// stays without its account and categories; a piece already there is not made again. A store
// without the mark is never touched: its user may have removed categories on purpose.
class StoreSeeding {
public:
    // Before the store is made (a start that finds no store file).
    static void noteNewStore();
    // Seeds the store of the shared application delegate if it is marked unseeded, then
    // unmarks it. Returns whether it seeded anything; the mark stays when a save failed.
    static bool finishSeeding();
};
