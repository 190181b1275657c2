/*
 * What the store holds of the user's database: the data layer's handle. The store only keeps it
 * and hands it to the actions; opening it is the data layer's open sequence.
 */
import type { LocalDb } from '../data';

export type { LocalDb as StoreDb, TransactionOptions as TxOptions, TxStatement } from '../data';

/** Opens, migrates and claims the signed-in user's database. */
export type OpenDatabase = () => Promise<LocalDb>;
