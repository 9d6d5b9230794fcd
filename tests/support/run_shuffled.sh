#!/bin/sh
# Runs a GoogleTest program (its path and arguments) with its cases in a random order, so that a
# case that depends on another's side effects fails. The seed is printed first: the same order
# runs again with GTEST_RANDOM_SEED=<seed> (the same shard, GTEST_TOTAL_SHARDS and
# GTEST_SHARD_INDEX as printed by CTest).
seed=${GTEST_RANDOM_SEED:-$(( $(od -An -N4 -tu4 /dev/urandom) % 99999 + 1 ))}
echo "gtest shuffle seed $seed"
exec "$@" --gtest_shuffle --gtest_random_seed="$seed"
