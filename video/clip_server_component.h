/* The one C entry point of a clip-server component: a shared library put into a clip-server
 * folder (the folder "clip-servers" beside the installed program or in the user's data
 * folder, $XDG_DATA_HOME/vellastro-pro/clip-servers). The program looks up the symbol
 * VELLASTRO_CLIP_COMPONENT_SYMBOL, calls it once and keeps the table it gives for as long
 * as the library stays loaded.
 *
 * Identity: category must be the clip-server category's class id, and class_id (the
 * braced text form of a GUID) is the component's protocol, the "Protocol<n>" value the
 * Clip Server dialog writes. The first library found with a class id is taken; another
 * one with the same class id is skipped and named in the log.
 *
 * Texts: every text crosses as UTF-8. A text the component returns (a clip name, an error
 * text) is allocated by the component and handed back to its free_text once the program
 * has read it; a null text reads as empty. The texts of a request belong to the program
 * and last only for the call.
 *
 * Plain C, so that a component can be written in any language that exports a C function. */
#ifndef VELLASTRO_CLIP_SERVER_COMPONENT_H
#define VELLASTRO_CLIP_SERVER_COMPONENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELLASTRO_CLIP_COMPONENT_SYMBOL "vellastro_clip_component"
#define VELLASTRO_CLIP_COMPONENT_VERSION 1
#define VELLASTRO_CLIP_SERVER_CATEGORY "{2F8E50E0-D0E8-11D0-A267-00A0C0255A81}"

/* What `clip load` and `clip delete` hand a server (the fields of the program's request). */
typedef struct VELLASTRO_CLIP_REQUEST {
    uint16_t server;
    const char* clip_name;
    const char* second_name;
    const char* third_name;
    int32_t in_point;
    int32_t out_point;
    uint16_t word;
    int32_t value_1;
    uint8_t flag_1;
    uint8_t flag_2;
    uint8_t flag_3;
    int32_t value_2;
    int32_t value_3;
    int32_t value_4;
    int32_t value_5;
    int32_t value_6;
} VELLASTRO_CLIP_REQUEST;

typedef struct VELLASTRO_CLIP_COMPONENT {
    uint32_t version; /* VELLASTRO_CLIP_COMPONENT_VERSION */
    const char* category;
    const char* class_id;
    const char* name; /* the protocol's display name */

    /* One server of this protocol; null when none can be made. */
    void* (*create)(void);
    void (*destroy)(void* server);
    /* Frees a text this component returned. */
    void (*free_text)(char* text);

    /* Non-zero once the server is up (error_text says why not). */
    int32_t (*initialize)(void* server);
    /* 2 and 4 play what a graphic cues; 3 takes a graphic's external clip. */
    int32_t (*kind)(void* server);
    char* (*first_clip_name)(void* server);
    char* (*next_clip_name)(void* server);
    /* Non-zero when the clip was deleted. */
    int32_t (*delete_named_clip)(void* server, const char* name);
    char* (*error_text)(void* server);
    int32_t (*send_request)(void* server, const VELLASTRO_CLIP_REQUEST* request, int32_t a, int32_t b, int32_t c);
    int32_t (*run)(void* server);
    int32_t (*go_to_frame)(void* server, int32_t frame, int32_t value);
    int32_t (*set_position)(void* server, int32_t value);
    int32_t (*stop)(void* server, int32_t value);
    int32_t (*command)(void* server, int32_t function, const char* name, int32_t in_point, int32_t out_point);
    int32_t (*get_status)(void* server);
    int32_t (*delete_clip)(void* server, const VELLASTRO_CLIP_REQUEST* request);
} VELLASTRO_CLIP_COMPONENT;

typedef const VELLASTRO_CLIP_COMPONENT* (*VELLASTRO_CLIP_COMPONENT_ENTRY)(void);

#ifdef __cplusplus
}
#endif

#endif
