// Message maps: a class lists the messages it handles in a static table;
// a message is offered to the entries of the most derived class in order,
// then to those of each base class, and goes to the window's default
// handling when none takes it.
#pragma once

#include <type_traits>

#include "platform/mfc/win_types.h"

class CCmdTarget;

struct AFX_MSGMAP_ENTRY {
    UINT message;
    UINT code;  // notification code, for WM_COMMAND
    UINT id;    // control or command id, for WM_COMMAND
    LRESULT (*handler)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*base)();
    const AFX_MSGMAP_ENTRY* entries;  // ended by an entry without handler
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    // Offers the message to the map entries; false when none took it.
    bool OnCmdMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

#define DECLARE_MESSAGE_MAP()                                 \
protected:                                                    \
    static const AFX_MSGMAP* GetThisMessageMap();             \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                               \
        using ThisClass = theClass;                                                 \
        using TheBaseClass = baseClass;                                             \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                          \
            {0, 0, 0, nullptr}};                                                   \
        static_assert(std::is_base_of_v<TheBaseClass, ThisClass>);                 \
        static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
        return &map;                                                               \
    }

#define ON_COMMAND(id, memberFxn)                                                     \
    {WM_COMMAND, 0, static_cast<UINT>(id), [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT { \
         (static_cast<ThisClass*>(target)->*(memberFxn))();                           \
         return 0;                                                                    \
     }},

#define ON_BN_CLICKED(id, memberFxn)                                                           \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT { \
         (static_cast<ThisClass*>(target)->*(memberFxn))();                                    \
         return 0;                                                                             \
     }},

#define ON_WM_SYSCOMMAND()                                                                 \
    {WM_SYSCOMMAND, 0, 0, [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT { \
         static_cast<ThisClass*>(target)->OnSysCommand(static_cast<UINT>(wParam), lParam);  \
         return 0;                                                                         \
     }},

#define ON_WM_PAINT()                                                         \
    {WM_PAINT, 0, 0, [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT {     \
         static_cast<ThisClass*>(target)->OnPaint();                          \
         return 0;                                                            \
     }},

#define ON_WM_QUERYDRAGICON()                                                             \
    {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT {          \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(target)->OnQueryDragIcon()); \
     }},
