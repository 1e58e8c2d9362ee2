// Loading the token's group list into the session's cache.
#pragma once

class AppSession;
class ScreenContext;

// Loads the token's group list into the session's cache unless it holds
// entries already; reports failures itself.
void GetGroupList(ScreenContext& context, AppSession& session);
