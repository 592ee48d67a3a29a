// A token bucket per client address: `count` attempts, refilled evenly over `windowMs`.

const maxTracked = 10000;

export class RateLimit {
    constructor(count, windowMs) {
        this.count = count;
        this.windowMs = windowMs;
        this.buckets = new Map();
    }

    take(address, now = Date.now()) {
        const refillPerMs = this.count / this.windowMs;
        let bucket = this.buckets.get(address);
        if (bucket === undefined) {
            if (this.buckets.size >= maxTracked)
                this.prune(now);
            bucket = { tokens: this.count, at: now };
            this.buckets.set(address, bucket);
        }
        bucket.tokens = Math.min(this.count, bucket.tokens + (now - bucket.at) * refillPerMs);
        bucket.at = now;
        if (bucket.tokens < 1)
            return false;
        bucket.tokens -= 1;
        return true;
    }

    // Seconds until `address` may try again.
    retryAfter(address) {
        const bucket = this.buckets.get(address);
        if (bucket === undefined)
            return 0;
        return Math.ceil(((1 - bucket.tokens) * this.windowMs) / this.count / 1000);
    }

    // Forgets buckets that are full again (they behave exactly like new ones), and if that is not
    // enough the oldest ones, so that many addresses cannot grow the map without bound.
    prune(now) {
        for (const [address, bucket] of this.buckets) {
            if (bucket.tokens + (now - bucket.at) * (this.count / this.windowMs) >= this.count)
                this.buckets.delete(address);
        }
        for (const address of this.buckets.keys()) {
            if (this.buckets.size < maxTracked)
                break;
            this.buckets.delete(address);
        }
    }
}
