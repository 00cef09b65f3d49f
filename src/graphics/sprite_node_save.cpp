/*
 * Writes and reads a sprite node's placement values as a flat run of fields with no tag, count or
 * version. The byte order is fixed only by the order of the statements, so the writer and the
 * reader have to list the same fields with the same widths in the same order. Changing one
 * function alone, or the length of one of the arrays, shifts every later field and makes existing
 * saves unreadable.
 */
#include "graphics/sprite_node_save.h"

#include "core/adv_bytes.h"

void AdvSpriteNodeWritePlacement(ByteWriter& w, const SpriteNode& n) {
    for (int32_t v : n.nPos) w.I32(v);
    for (int32_t v : n.nPosOffset) w.I32(v);
    for (int32_t v : n.nRotate) w.I32(v);
    for (int32_t v : n.nRotateOffset) w.I32(v);
    w.U32(n.bRect);
    w.I32(n.rcRect.left);
    w.I32(n.rcRect.top);
    w.I32(n.rcRect.right);
    w.I32(n.rcRect.bottom);
    w.F32(n.fScale);
    w.F32(n.fScaleOffset);
    w.U32(n.dwColor);
    // The signed offsets travel as their 16-bit pattern, -1 as 0xFFFF, and the reader's cast back
    // restores the sign.
    for (int16_t v : n.nColorOffset) w.U16(uint16_t(v));
    w.I32(n.nAspectType);
    for (float v : n.fPos) w.F32(v);
    for (float v : n.fPosOffset) w.F32(v);
    for (float v : n.fRotate) w.F32(v);
    for (float v : n.fRotateOffset) w.F32(v);
}

void AdvSpriteNodeReadPlacement(ByteReader& r, SpriteNode* n) {
    for (int32_t& v : n->nPos) v = r.I32();
    for (int32_t& v : n->nPosOffset) v = r.I32();
    for (int32_t& v : n->nRotate) v = r.I32();
    for (int32_t& v : n->nRotateOffset) v = r.I32();
    n->bRect = r.U32();
    n->rcRect.left = r.I32();
    n->rcRect.top = r.I32();
    n->rcRect.right = r.I32();
    n->rcRect.bottom = r.I32();
    n->fScale = r.F32();
    n->fScaleOffset = r.F32();
    n->dwColor = r.U32();
    for (int16_t& v : n->nColorOffset) v = int16_t(r.U16());
    n->nAspectType = r.I32();
    for (float& v : n->fPos) v = r.F32();
    for (float& v : n->fPosOffset) v = r.F32();
    for (float& v : n->fRotate) v = r.F32();
    for (float& v : n->fRotateOffset) v = r.F32();
}
