// Loading the token's group list into the session's cache.
#pragma once

class AppSession;
class ScreenContext;

// Loads the token's group list into the session's cache unless it holds
// entries already; reports failures itself and disconnects. True when the
// cache holds the token's list.
bool GetGroupList(ScreenContext& context, AppSession& session);

// Reads the list from the connected token into the cache, whatever it held;
// reports a failed read. True when the read succeeded.
bool readGroupList(ScreenContext& context, AppSession& session);
