// The state of the running application, with one owner: the connection to
// the token, the user settings and the cached group list. Screens and flows
// reach them through the session, never through globals.
#pragma once

#include "core/groups/group_list.h"
#include "core/settings/appl_settings.h"

#include <reader_connection/reader_connection.h>

class AppSession {
  public:
    explicit AppSession(reader_connection::PluginHost& host) : host_(host), connection_(host) {}
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    reader_connection::ReaderConnection& readerConnection() { return connection_; }
    // The plug-in's host: flows that work on another token than the
    // application's (duplication) open a connection of their own on it.
    reader_connection::PluginHost& pluginHost() { return host_; }
    ApplSettings& settings() { return settings_; }
    GroupList& groupList() { return groupList_; }

    // A fresh connection with the initial values in place of the old one: the
    // secrets and the token's details it cached are gone. It lives where the
    // old one did, so whoever holds it (a screen still queued for deletion,
    // say) holds the fresh one, never a dangling reference. The token itself
    // is not touched.
    void replaceReaderConnection() { connection_ = reader_connection::ReaderConnection(host_); }

  private:
    reader_connection::PluginHost& host_;
    reader_connection::ReaderConnection connection_;
    ApplSettings settings_;
    GroupList groupList_;
};
