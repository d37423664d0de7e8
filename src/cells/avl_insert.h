// The AVL insertion and rebalancing rules of the cell dictionary, written
// once over any node representation. A Tree gives:
//   Link                 a node handle, or none;
//   empty(link)          whether a link holds no node;
//   left(n), right(n)    references to a node's links;
//   balance(n)           reference to its balance (right height - left);
//   compare_to(key, n)   -1, 0 or +1 of key against node n's key;
//   make(key)            a new node for key, with empty links and balance 0.
// Rotations move links only; nodes stay where they are.
#pragma once

template <class Tree, class Key>
int avl_insert(Tree& tree, typename Tree::Link& slot, const Key& key, typename Tree::Link& found) {
  using Link = typename Tree::Link;
  if (tree.empty(slot)) {
    slot = found = tree.make(key);
    return 1;
  }
  const Link node = slot;
  const int c = tree.compare_to(key, node);
  if (c == 0) {
    found = node;
    return 0;
  }
  if (c < 0) {
    if (avl_insert(tree, tree.left(node), key, found) == 0) return 0;
    if (tree.balance(node) != -1) {
      --tree.balance(node);
      return tree.balance(node) == -1 ? 1 : 0;
    }
    const Link l = tree.left(node);
    if (tree.balance(l) == -1) {  // single right rotation
      tree.left(node) = tree.right(l);
      tree.right(l) = node;
      tree.balance(node) = 0;
      tree.balance(l) = 0;
      slot = l;
      return 0;
    }
    const Link lr = tree.right(l);  // double rotation
    tree.balance(node) = tree.balance(lr) == -1 ? 1 : 0;
    tree.balance(l) = tree.balance(lr) == 1 ? -1 : 0;
    tree.right(l) = tree.left(lr);
    tree.left(lr) = l;
    tree.left(node) = tree.right(lr);
    tree.right(lr) = node;
    tree.balance(lr) = 0;
    slot = lr;
    return 0;
  }
  if (avl_insert(tree, tree.right(node), key, found) == 0) return 0;
  if (tree.balance(node) != 1) {
    ++tree.balance(node);
    return tree.balance(node) == 1 ? 1 : 0;
  }
  const Link r = tree.right(node);
  if (tree.balance(r) == 1) {  // single left rotation
    tree.right(node) = tree.left(r);
    tree.left(r) = node;
    tree.balance(node) = 0;
    tree.balance(r) = 0;
    slot = r;
    return 0;
  }
  const Link rl = tree.left(r);  // double rotation
  tree.balance(node) = tree.balance(rl) == 1 ? -1 : 0;
  tree.balance(r) = tree.balance(rl) == -1 ? 1 : 0;
  tree.left(r) = tree.right(rl);
  tree.right(rl) = r;
  tree.right(node) = tree.left(rl);
  tree.left(rl) = node;
  tree.balance(rl) = 0;
  slot = rl;
  return 0;
}
