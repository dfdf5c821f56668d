// The host programming interface as the plug-in is written against it.
//
// These are our own declarations of the calls a CAD host offers to a loaded
// plug-in: result and value type codes, the resbuf value list, and the
// aced/acdb/acut/acrx entry points. The stand-in host in cad/ implements every
// call declared here and exports them from its executable, so a plug-in that
// is dlopen()ed resolves them from the process.
//
// Conventions every caller relies on:
//  - Calls answer RTNORM on success; other codes are listed with each call.
//  - Chains returned by the host (acdbEntGet, acdbTblSearch, acutBuildList...)
//    belong to the caller and are released with acutRelRb. The argument chain
//    of acedGetArgs belongs to the host.
//  - Strings inside resbufs live on the host heap (acad_malloc/acad_free).
#ifndef VEKMAR_HOST_HOST_H
#define VEKMAR_HOST_HOST_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define HOST_API __attribute__((visibility("default")))
#else
#define HOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- Result codes ---------------------------------------------------------
enum {
  RTNORM = 5100,    // request succeeded
  RTNONE = 5000,    // no result / null input
  RTERROR = -5001,  // some other error
  RTCAN = -5002,    // user cancelled
  RTREJ = -5003,    // request rejected by the host
  RTFAIL = -5004,   // link failure
  RTKWORD = -5005,  // a keyword was entered (see acedGetInput)
  RTINPUTTRUNCATED = -5008
};

// ---- Value type codes of a resbuf ------------------------------------------
// DXF group codes (below 5000) are used as restype in entity and table lists.
enum {
  RTREAL = 5001,
  RTPOINT = 5002,  // 2D point
  RTSHORT = 5003,
  RTANG = 5004,
  RTSTR = 5005,
  RTENAME = 5006,
  RTPICKS = 5007,  // selection set
  RTORINT = 5008,
  RT3DPOINT = 5009,
  RTLONG = 5010,
  RTVOID = 5014,
  RTLB = 5016,    // list begin
  RTLE = 5017,    // list end
  RTDOTE = 5018,  // dotted pair
  RTNIL = 5019,
  RTDXF0 = 5020,  // group 0 in a selection filter
  RTT = 5021
};

// Application message codes given to acrxEntryPoint.
enum { kHostMsgInitApp = 1, kHostMsgUnloadApp = 2, kHostMsgLoadDwg = 3, kHostMsgUnloadDwg = 4, kHostMsgInvoke = 5 };

// Coordinate system codes for acedTrans (given in RTSHORT buffers).
enum { kHostWorld = 0, kHostUser = 1, kHostDisplay = 2 };

// Size of the result buffers of acedGetString/acedGetInput and acedFindFile.
// The host never writes more bytes than these, terminating zero included.
enum { kHostMaxInput = 2048, kHostMaxPath = 1024 };

typedef double ads_real;
typedef ads_real ads_point[3];
// An entity or selection-set name: two 32-bit words. Libraries store these
// words as they are, so the layout is part of the file format.
typedef int32_t ads_name[2];
typedef ads_real ads_matrix[4][4];

struct ads_binary {
  short clen;
  char* buf;
};

union ads_u_val {
  ads_real rreal;
  ads_real rpoint[3];
  short rint;
  char* rstring;
  int32_t rlname[2];
  int32_t rlong;
  struct ads_binary rbinary;
  unsigned char ihandle[8];
};

struct resbuf {
  struct resbuf* rbnext;
  short restype;
  union ads_u_val resval;
};

// ---- Definition and dispatch -----------------------------------------------
HOST_API int acedDefun(const char* name, short funcCode);  // 0 = refused
HOST_API int acedUndef(const char* name, short funcCode);
HOST_API int acedGetFunCode(void);
HOST_API struct resbuf* acedGetArgs(void);

// ---- Results of a LISP function ----------------------------------------------
HOST_API int acedRetStr(const char* text);
HOST_API int acedRetInt(int value);
HOST_API int acedRetReal(ads_real value);
HOST_API int acedRetPoint(const ads_point point);
HOST_API int acedRetName(const ads_name name, int type);
HOST_API int acedRetList(const struct resbuf* list);  // the host copies
HOST_API int acedRetNil(void);
HOST_API int acedRetT(void);
HOST_API int acedRetVoid(void);

// ---- Messages and user input ---------------------------------------------------
HOST_API int acdbFail(const char* text);  // error text of the current function
HOST_API int acutPrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
HOST_API int acedPrompt(const char* text);
HOST_API int acedInitGet(int flags, const char* keywords);
// result must hold kHostMaxInput bytes.
HOST_API int acedGetString(int allowSpaces, const char* prompt, char* result);
HOST_API int acedGetInput(char* result);
HOST_API int acedUsrBrk(void);  // non-zero once after the user cancelled

// ---- System variables -------------------------------------------------------
// A string value is host memory the caller releases with acad_free.
HOST_API int acedGetVar(const char* name, struct resbuf* result);
HOST_API int acedSetVar(const char* name, const struct resbuf* value);

// ---- Commands ---------------------------------------------------------------
// Typed words terminated by 0: acedCommand(RTSTR, "_.LAYER", RTSTR, "", 0).
// RTNONE alone cancels the active command.
HOST_API int acedCommand(int rtype, ...);
HOST_API int acedCmd(const struct resbuf* words);

// ---- Entities -----------------------------------------------------------------
HOST_API int acdbEntNext(const ads_name entity, ads_name result);  // entity may be null
HOST_API int acdbEntLast(ads_name result);
HOST_API struct resbuf* acdbEntGet(const ads_name entity);
HOST_API struct resbuf* acdbEntGetX(const ads_name entity, const struct resbuf* apps);
HOST_API int acdbEntMake(const struct resbuf* list);  // null list abandons a definition
HOST_API int acdbEntMod(const struct resbuf* list);
HOST_API int acdbEntDel(const ads_name entity);
HOST_API int acdbHandEnt(const char* handle, ads_name result);

// ---- Symbol tables --------------------------------------------------------------
HOST_API struct resbuf* acdbTblSearch(const char* table, const char* name, int setNext);
HOST_API struct resbuf* acdbTblNext(const char* table, int rewind);
HOST_API int acdbRegApp(const char* application);

// ---- Selection sets -------------------------------------------------------------
HOST_API int acedSSGet(const char* mode, const void* pt1, const void* pt2, const struct resbuf* filter,
                       ads_name result);
HOST_API int acedSSLength(const ads_name set, int32_t* length);
HOST_API int acedSSName(const ads_name set, int32_t index, ads_name result);
HOST_API int acedSSAdd(const ads_name entity, const ads_name set, ads_name result);
HOST_API int acedSSFree(const ads_name set);

// ---- Coordinates ------------------------------------------------------------------
HOST_API int acedTrans(const ads_point point, const struct resbuf* from, const struct resbuf* to, int displacement,
                       ads_point result);

// ---- Files -------------------------------------------------------------------------
// result must hold kHostMaxPath bytes; RTERROR when not found or too long.
HOST_API int acedFindFile(const char* name, char* result);

// ---- Lists -------------------------------------------------------------------------
HOST_API struct resbuf* acutNewRb(int type);
HOST_API struct resbuf* acutBuildList(int rtype, ...);
HOST_API int acutRelRb(struct resbuf* list);
HOST_API int acutWcMatch(const char* text, const char* pattern);  // RTNORM on a match

// ---- Host heap ------------------------------------------------------------------------
HOST_API void* acad_malloc(size_t size);
HOST_API void acad_free(void* block);
HOST_API char* acad__strdup(const char* text);
HOST_API void acrx_abort(const char* format, ...);

// ---- Application -----------------------------------------------------------------------
HOST_API int acrxUnlockApplication(void* appPacket);
HOST_API int acrxRegisterAppMDIAware(void* appPacket);
HOST_API void* adsw_acadMainWnd(void);

#ifdef __cplusplus
}  // extern "C"
#endif

// ---- What a plug-in exports -----------------------------------------------------------
// int acrxEntryPoint(int message, void* appPacket);
// unsigned acrxGetApiVersion(void);
// void _SetacrxPtp(void);
typedef int (*HostEntryPointFn)(int message, void* appPacket);
typedef unsigned (*HostApiVersionFn)(void);

#endif  // VEKMAR_HOST_HOST_H
