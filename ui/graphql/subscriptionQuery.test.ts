import { describe, expect, it } from 'vitest';
import { isSubscriptionQuery } from './subscriptionQuery';

describe('isSubscriptionQuery', () => {
  it.each([
    ['a field named like the keyword', 'query { subscriptionId }'],
    ['a comment', '# subscription\nquery { a }'],
    ['a string argument', 'query { search(text: "subscription {") }'],
    ['a fragment name', 'fragment subscriptionFields on User { id }\nquery { user { ...subscriptionFields } }'],
    ['an operation name', 'query subscriptionsList { a }'],
    ['a field called subscription', 'query { subscription { id } }'],
    ['an unfinished query with such a field', 'query { subscription { id '],
    ['the keyword in another case', 'Subscription { a }'],
    ['blank', '  \n '],
  ])('false for %s', (_, text) => {
    expect(isSubscriptionQuery(text)).toBe(false);
  });

  it.each([
    ['a named subscription', 'subscription S { a }'],
    ['an unfinished subscription', 'subscription { countdown('],
    ['an unterminated string inside one', 'subscription { countdown(label: "abc'],
    ['an operation named subscription of type subscription', 'subscription subscription { a }'],
  ])('true for %s', (_, text) => {
    expect(isSubscriptionQuery(text)).toBe(true);
  });

  it('follows the operation that runs', () => {
    const doc = 'query Q { a }\nsubscription S { b }';
    expect(isSubscriptionQuery(doc, 'Q')).toBe(false);
    expect(isSubscriptionQuery(doc, 'S')).toBe(true);
    // With several and no name, any subscription counts.
    expect(isSubscriptionQuery(doc)).toBe(true);
    expect(isSubscriptionQuery('query Q { a }\nquery R { b }')).toBe(false);
  });
});
