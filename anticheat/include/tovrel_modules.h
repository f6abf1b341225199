/* Anti-cheat modules: what a game links against at run time.
 *
 * TovrelServer.dll (game server) and TovrelClient.dll (game client) each export exactly two
 * functions, "Init" and "GetVer", with undecorated names and the platform's default
 * caller-cleans calling convention. Load the module with LoadLibrary after "wsock32.dll" is loaded,
 * look both up with GetProcAddress, call Init once and then drive the module only through the
 * entry points Init hands back.
 *
 * On x86-64 Linux the server module is libTovrelServer.so with the same two exports and the C
 * calling convention (TOVREL_CALL is empty): dlopen it by its full path once the game's UDP socket
 * is set up, look both up with dlsym, and go on as above. It sees the datagrams the game receives
 * with the C library's recvfrom. See docs/anticheat-server.md for the full host contract.
 */
#ifndef TOVREL_MODULES_H
#define TOVREL_MODULES_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#define TOVREL_CALL __cdecl
#else
#define TOVREL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Callbacks the game provides --------------------------------------------------------- */

/* Shows one zero-terminated text on the console (it may contain line feeds). The text is valid
 * only during the call. Called only from inside the module's entry points. */
typedef void(TOVREL_CALL* TovrelPrintMessageFn)(const char* text);

/* Server only: remove the player with the game's own number `playerId` at once and show `reason`
 * if wanted. The module has already forgotten the player; no PlayerLeft is needed afterwards. */
typedef void(TOVREL_CALL* TovrelKickPlayerFn)(uint32_t playerId, const char* reason);

/* ---- Entry points Init hands back --------------------------------------------------------- */

/* Undoes everything Init did; always returns true. Call it before unloading the module. */
typedef bool(TOVREL_CALL* TovrelModuleExitFn)(void);

/* Call every frame. false: a verified new version of the module lies beside it (its path with
 * ".new" appended): call ModuleExit, unload, put the new file in place, load and Init again. */
typedef bool(TOVREL_CALL* TovrelModuleRunFn)(void);

/* One console line typed by the operator (server: "players"; client: "guid", "players"). */
typedef void(TOVREL_CALL* TovrelModuleCommandFn)(const char* command);

/* Server: a player connected. Address and port in network byte order. `name` must stay valid
 * until PlayerLeft or a kick. `identity` (may be null) is the player's identity bytes from
 * which the module derives the GUID. */
typedef void(TOVREL_CALL* TovrelPlayerJoinedFn)(uint32_t playerId, uint32_t addressNet, uint16_t portNet,
                                                const char* name, const void* identity,
                                                int32_t identityLength);

/* Server: the player with this number left. */
typedef void(TOVREL_CALL* TovrelPlayerLeftFn)(uint32_t playerId);

/* ---- Exports --------------------------------------------------------------------------- */

/* The module's version number v, shown as v / 1000 + 1 "." v % 1000 (three digits).
 * TovrelServer: 69 (1.069). May be called before Init. */
typedef uint32_t(TOVREL_CALL* TovrelGetVerFn)(void);

/* TovrelServer's Init. `variant` "none" (exactly) enables the game-build query and the memory
 * checks. `reserved` is ignored. The five entry points are written only when Init returns true. */
typedef bool(TOVREL_CALL* TovrelServerInitFn)(const char* variant, TovrelPrintMessageFn print,
                                              TovrelKickPlayerFn kick, void* reserved,
                                              TovrelModuleExitFn* moduleExit, TovrelModuleRunFn* moduleRun,
                                              TovrelModuleCommandFn* moduleCommand,
                                              TovrelPlayerJoinedFn* playerJoined,
                                              TovrelPlayerLeftFn* playerLeft);

/* ---- TovrelClient ------------------------------------------------------------------------ */

/* Client: takes no meaningful argument and does nothing; the game may call it or not. */
typedef void(TOVREL_CALL* TovrelModuleReservedFn)(void* unused);

/* TovrelClient's Init. The game server's IPv4 address and UDP port in network byte order (the
 * module talks only to that address), the print callback, and four out-pointers written only
 * when Init returns true: ModuleExit, ModuleRun, ModuleCommand ("guid", "players"),
 * ModuleReserved. TovrelClient's GetVer returns 130 (1.130). See docs/anticheat-client.md. */
typedef bool(TOVREL_CALL* TovrelClientInitFn)(uint32_t serverAddressNet, uint16_t serverPortNet,
                                              TovrelPrintMessageFn print, TovrelModuleExitFn* moduleExit,
                                              TovrelModuleRunFn* moduleRun,
                                              TovrelModuleCommandFn* moduleCommand,
                                              TovrelModuleReservedFn* moduleReserved);

#define TOVREL_SERVER_MODULE_VERSION 69u
#define TOVREL_CLIENT_MODULE_VERSION 130u
#define TOVREL_EXPORT_INIT "Init"
#define TOVREL_EXPORT_GETVER "GetVer"

#ifdef __cplusplus
}
#endif

#endif /* TOVREL_MODULES_H */
