// The response side of a tab with a GraphQL body: the subscriptions panel
// while the operation that runs is a subscription, else the response viewer.
import { memo, useMemo } from 'react';
import { MemoResponseViewer } from '../response/ResponseViewer';
import type { Tab } from '../store/types';
import { graphqlBodyOf } from './GraphQLRequestPane';
import { GraphQLSubscriptionPanel } from './subscriptions/GraphQLSubscriptionPanel';
import { isSubscriptionQuery } from './subscriptionQuery';

function GraphQLResponseAreaInner({ tab, bare = false }: { tab: Tab; bare?: boolean }) {
  const { query, variables, operationName } = graphqlBodyOf(tab);
  const subscription = useMemo(() => isSubscriptionQuery(query, operationName), [query, operationName]);
  if (!subscription) return <MemoResponseViewer tab={tab} bare={bare} />;
  return <GraphQLSubscriptionPanel tabId={tab.id} query={query} variables={variables} endpointUrl={tab.request.url ?? ''} />;
}

export const GraphQLResponseArea = memo(GraphQLResponseAreaInner);
