#include "colstore/chunks/integer_trie.h"

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"

namespace {

// A trie of 8 levels covers every 64-bit key.
constexpr ub4 kMaxHeight = 8;

inline ub4 key_byte(ub8 key, ub4 level) {
  return static_cast<ub4>((key >> (8 * (level - 1))) & 0xFF);
}

// A shift by 64 is undefined, so a full-height trie is tested apart.
inline bool fits(ub8 key, ub8 prefix, ub4 height) {
  if (height >= kMaxHeight) return true;
  return (key >> (8 * height)) == (prefix >> (8 * height));
}

vxlmdlu_trie_node_t *new_node() {
  return static_cast<vxlmdlu_trie_node_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlu_trie_node_t)));
}

void free_subtree(vxlmdlu_trie_node_t *node, ub4 level) {
  if (level > 1) {
    for (vxlmdlu_trie_node_t *child : node->node.ptr) {
      if (child != nullptr) free_subtree(child, level - 1);
    }
  }
  vxlmrtm_free(node);
}

ub8 count_subtree(const vxlmdlu_trie_node_t *node, ub4 level) {
  if (level == 1) return 1;
  ub8 n = 1;
  for (const vxlmdlu_trie_node_t *child : node->node.ptr) {
    if (child != nullptr) n += count_subtree(child, level - 1);
  }
  return n;
}

// Nodes a put of key must add: new roots up to new_height, then one node per
// missing level of the key's path.
ub4 nodes_needed(const vxlmdlu_trie_t *trie, ub8 key, ub4 new_height) {
  const ub4 height = trie->height_vxlmdlu_trie;
  if (height == 0) return 1;
  if (new_height > height) {
    // The top new level is where key and prefix part: below it the key's
    // whole path is new.
    return (new_height - height) + (new_height - 1);
  }
  const vxlmdlu_trie_node_t *node = trie->root_vxlmdlu_trie;
  for (ub4 level = height; level >= 2; --level) {
    node = node->node.ptr[key_byte(key, level)];
    if (node == nullptr) return level - 1;
  }
  return 0;
}

}  // namespace

void vxlmdlu_trie_setup(vxlmdlu_trie_t *trie) {
  trie->height_vxlmdlu_trie = 0;
  trie->prefix_vxlmdlu_trie = 0;
  trie->root_vxlmdlu_trie = nullptr;
}

rt_error_t vxlmdlu_trie_create(vxlmdlu_trie_t **trie) {
  *trie = static_cast<vxlmdlu_trie_t *>(vxlmrtm_malloc(sizeof(vxlmdlu_trie_t)));
  if (*trie == nullptr) return RT_ERR_MEM_ALLOCATION;
  vxlmdlu_trie_setup(*trie);
  return RT_OK;
}

ub8 vxlmdlu_trie_put(vxlmdlu_trie_t *trie, ub8 key, ub8 payload) {
  ub4 new_height = trie->height_vxlmdlu_trie == 0 ? 1 : trie->height_vxlmdlu_trie;
  if (trie->height_vxlmdlu_trie != 0) {
    while (!fits(key, trie->prefix_vxlmdlu_trie, new_height)) ++new_height;
  }

  // Take every node first, so that running out of memory leaves the trie as it was.
  vxlmdlu_trie_node_t *spare[2 * kMaxHeight];
  const ub4 needed = nodes_needed(trie, key, new_height);
  for (ub4 i = 0; i < needed; ++i) {
    spare[i] = new_node();
    if (spare[i] == nullptr) {
      for (ub4 j = 0; j < i; ++j) vxlmrtm_free(spare[j]);
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                  "vxlmdlu_trie_put: out of memory, key %llu not stored",
                  static_cast<unsigned long long>(key));
      return 0;
    }
  }
  ub4 used = 0;

  if (trie->height_vxlmdlu_trie == 0) {
    trie->root_vxlmdlu_trie = spare[used++];
    trie->height_vxlmdlu_trie = 1;
    trie->prefix_vxlmdlu_trie = key;
  }
  while (trie->height_vxlmdlu_trie < new_height) {
    vxlmdlu_trie_node_t *root = spare[used++];
    root->node.ptr[key_byte(trie->prefix_vxlmdlu_trie, trie->height_vxlmdlu_trie + 1)] =
        trie->root_vxlmdlu_trie;
    trie->root_vxlmdlu_trie = root;
    trie->height_vxlmdlu_trie++;
  }
  vxlmdlu_trie_node_t *node = trie->root_vxlmdlu_trie;
  for (ub4 level = trie->height_vxlmdlu_trie; level >= 2; --level) {
    vxlmdlu_trie_node_t **slot = &node->node.ptr[key_byte(key, level)];
    if (*slot == nullptr) *slot = spare[used++];
    node = *slot;
  }
  VXL_ASSERT(used == needed);

  ub8 &slot = node->node.payload[key_byte(key, 1)];
  const ub8 old = slot;
  slot = payload;
  return old;
}

ub8 vxlmdlu_trie_get(const vxlmdlu_trie_t *trie, ub8 key) {
  const ub4 height = trie->height_vxlmdlu_trie;
  if (height == 0 || !fits(key, trie->prefix_vxlmdlu_trie, height)) return 0;
  const vxlmdlu_trie_node_t *node = trie->root_vxlmdlu_trie;
  for (ub4 level = height; level >= 2; --level) {
    node = node->node.ptr[key_byte(key, level)];
    if (node == nullptr) return 0;
  }
  return node->node.payload[key_byte(key, 1)];
}

void vxlmdlu_trie_teardown(vxlmdlu_trie_t *trie) {
  if (trie->root_vxlmdlu_trie != nullptr) {
    free_subtree(trie->root_vxlmdlu_trie, trie->height_vxlmdlu_trie);
  }
  vxlmdlu_trie_setup(trie);
}

void vxlmdlu_trie_destroy(vxlmdlu_trie_t *trie) {
  if (trie == nullptr) return;
  vxlmdlu_trie_teardown(trie);
  vxlmrtm_free(trie);
}

ub8 vxlmdlu_trie_num_nodes(const vxlmdlu_trie_t *trie) {
  if (trie->root_vxlmdlu_trie == nullptr) return 0;
  return count_subtree(trie->root_vxlmdlu_trie, trie->height_vxlmdlu_trie);
}
